/*
 * TavixConfigSet.h - settings and shared run-time facts of the host-audit agent.
 *
 * TavixConfigSet.dll is 32-bit (x86) only and runs on Windows Vista or
 * later. Put it and environment.dll beside the program's executable: the
 * library keeps NetbarCfg.ini in the folder of the executable that loaded it.
 *
 * Every function uses the Windows API calling convention (the callee pops its
 * arguments); every argument and result is 32 bits wide. Buffers belong to the
 * caller; no function allocates for the caller or keeps a pointer after it
 * returns. Text is single-byte, in the system's ANSI code page.
 *
 * Every function may be called from any thread, at any time after the DLL
 * is loaded, with no set-up first; none throws an exception.
 *
 * SUCCESS IS NOT SPELT THE SAME EVERYWHERE. Check each family as its
 * comment says: the environment-store setters return 0 on success, while
 * the NetbarCfg.ini setters (and the _API aliases, and SetCommuAddrStr)
 * return non-zero on success and 0 on failure. `if (r != 0) error;` is
 * right for the first and wrong for the second.
 *
 * WAITS. The environment store serves reads without waiting. A store setter
 * makes at most 3 attempts, each waiting at most 1 s (ENV_LOCK_TIMEOUT_MS of
 * environment.h) for another writer of the store: about 3 s in all, then it
 * returns -2. The first store access of a process that may write the store
 * also waits for that lock (at most 1 s each time) when it must create,
 * re-secure or repair the store's files.
 * NetbarCfg.ini getters never wait. A NetbarCfg.ini setter waits at most
 * 5 s for another writer of the same file, and at most 2 s more while a
 * reader holds the file open, then fails and leaves the file as it was.
 * Nothing else waits on another program, except what the comments below
 * name (name resolution, MeskApi.dll).
 *
 * The full reference is share/doc/TavixConfigSet/reference.md in the
 * package. Link against TavixConfigSet.lib (MSVC, clang-cl) or
 * libTavixConfigSet.a (MinGW). The header needs no system header. C programs
 * see the three plain-name aliases at the end; the rest is C++.
 * TavixConfigSetVersion.h, included here, gives the version
 * (TAVIXCONFIGSET_VERSION_STRING, TAVIXCONFIGSET_VERSION_AT_LEAST).
 */
#ifndef TAVIXCONFIGSET_H
#define TAVIXCONFIGSET_H

/* A 64-bit program cannot load the DLL; without this it would fail only at
 * link time, on undefined symbols. MSVC: the x86 prompt or -A Win32;
 * MinGW: i686-w64-mingw32-g++; clang: --target=i686-pc-windows-msvc. */
#if defined(_WIN64) || (defined(_WIN32) && !defined(_M_IX86) && !defined(__i386__))
#error "TavixConfigSet.dll is 32-bit x86 only: build this program for 32-bit x86 (i686) Windows"
#endif

#include "TavixConfigSetVersion.h"

#ifndef WINAPI
#define WINAPI __stdcall
#endif

#ifdef __cplusplus

namespace tavixconfig {

/*
 * ENVIRONMENT STORE (environment.dll), shared by every program of the PC.
 *
 * Text getters (buffer, size): 0 when the value stands in the buffer, -1
 * when it does not (no value, store unusable, or the value is longer than
 * size). They copy exactly the stored bytes: no terminating zero is added
 * and the rest of the buffer is left as it was, so clear the buffer first
 * or store the text with its zero.
 * Text setters (text, length): store exactly `length` bytes from `text`;
 * pass strlen(text) + 1 to store the terminating zero with the text. At
 * most 4096 bytes.
 * Integer getters: the value, or the default given beside the getter when
 * nothing (or, where noted, 0 or less) is stored. No status.
 * Setters: 0 on success; -1 when the store cannot be opened or the write is
 * refused; -2 when another writer held the store too long (about 3 s in
 * all), -3 when the value could not be flushed to disk.
 * Getters never wait for a writer.
 */

/* Audit centre. */
int WINAPI GetCenterAddr(char* buffer, unsigned int size);       /* 0 / -1 */
int WINAPI SetCenterAddr(const char* text, unsigned int length); /* 0 = success */
int WINAPI GetCenterPort(void);                                  /* default 80 (also for 0) */
int WINAPI SetCenterPort(int value);                             /* 0 = success */
int WINAPI GetCenterUdpPort(void);                               /* default 8000 (also for 0) */
int WINAPI SetCenterUdpPort(int value);                          /* 0 = success */
int WINAPI GetHandshakeInterval(void);                           /* default 60 (also for 0) */
int WINAPI SetHandshakeInterval(int value);                      /* 0 = success */

/* Venue and user. */
int WINAPI GetUnitIdentity(char* buffer, unsigned int size);         /* 0 / -1 */
int WINAPI SetUnitIdentity(const char* text, unsigned int length);   /* 0 = success */
int WINAPI GetUnitRegistCode(char* buffer, unsigned int size);       /* 0 / -1 */
int WINAPI SetUnitRegistCode(const char* text, unsigned int length); /* 0 = success */
int WINAPI GetCurrentUser(char* buffer, unsigned int size);          /* 0 / -1 */
int WINAPI SetCurrentUser(const char* text, unsigned int length);    /* 0 = success */
int WINAPI GetCurrentUserInfo(char* buffer, unsigned int size);      /* 0 / -1; written by other programs */

/* Monitoring and alarms. */
int WINAPI GetSnapScreenFrequency(void);       /* default 15 (also for 0 or less) */
int WINAPI SetSnapScreenFrequency(int value);  /* 0 = success */
int WINAPI GetDuplicateAlarmSwitch(void);      /* default 0 */
int WINAPI SetDuplicateAlarmSwitch(int value); /* 0 = success */
int WINAPI GetDuplicateAlarmTime(void);        /* default 60 (also for 0 or less) */
int WINAPI SetDuplicateAlarmTime(int value);   /* 0 = success */

/* Other shared facts. */
int WINAPI GetDownFileServerPort(void);        /* default 10022 (also for 0) */
int WINAPI SetDownFileServerPort(int value);   /* 0 = success */
int WINAPI GetOnlineMachineNo(void);           /* default 0 */
int WINAPI SetOnlineMachineNo(int value);      /* 0 = success */
unsigned long WINAPI GetOutsideIP(void);       /* default 0; written by other programs */
int WINAPI GetTerminalOnline(void);            /* default 0; written by other programs */
int WINAPI GetRserviceFunctionFlag(void);      /* default -1 */
int WINAPI SetRserviceFunctionFlag(int value); /* 0 = success */
/* Stored only: GetSetupPath and GetUpLoadFilePath do not read these back. */
int WINAPI SetSetupPath(const char* text, unsigned int length);      /* 0 = success */
int WINAPI SetUpLoadFilePath(const char* text, unsigned int length); /* 0 = success */

/*
 * HOST DIRECTORY AND UPLOAD FOLDER (worked out, nothing stored). Always 0.
 * The buffer is zero-filled to `size` and holds the folder of the calling
 * program's executable (GetSetupPath) or that folder + "\Files", created
 * when missing (GetUpLoadFilePath), without a trailing backslash. When the
 * path and its zero do not fit in `size`, the buffer holds the empty text:
 * test buffer[0]. A null buffer or a size of 0 is left alone.
 */
int WINAPI GetSetupPath(char* buffer, unsigned int size);
int WINAPI GetUpLoadFilePath(char* buffer, unsigned int size);

/*
 * NETBARCFG.INI in the host directory. Getters never wait; a setter replaces
 * the file whole (never a cut file, even if killed or at a power cut) and
 * waits as WAITS above says.
 *
 * Text getters: 0 when a non-empty value was copied, cut to size - 1
 * characters and terminated; -1 when none was (the buffer holds the empty
 * text).
 * SetLogServerAddr, SetLogServerPort, SetProberDownLoadHost,
 * SetProberDownLoadPort: NON-ZERO ON SUCCESS, 0 on failure (a refused
 * write, or another writer kept the file more than 5 s). The text setters
 * write the zero-terminated text and ignore `length`.
 * SetLastActiveTime, SetLastFaiLedTime: 0 on success, -1 on failure.
 */
int WINAPI GetLogServerAddr(char* buffer, unsigned int size);       /* 0 / -1 */
int WINAPI SetLogServerAddr(const char* text, unsigned int length); /* non-zero = success */
int WINAPI GetLogServerPort(void);                                  /* default 10088 (also for 0) */
int WINAPI SetLogServerPort(int port);                              /* non-zero = success */
int WINAPI GetProberDownLoadHost(char* buffer, unsigned int size);  /* 0 / -1 */
int WINAPI SetProberDownLoadHost(char* text, unsigned int length);  /* non-zero = success */
int WINAPI GetProberDownLoadPort(void);                             /* default -1 */
int WINAPI SetProberDownLoadPort(int port);                         /* non-zero = success */
long WINAPI GetLastActiveTime(void);                                /* default 0 */
int WINAPI SetLastActiveTime(long time);                            /* 0 / -1 */
long WINAPI GetLastFaiLedTime(void);                                /* default 0 */
int WINAPI SetLastFaiLedTime(long time);                            /* 0 / -1 */

/*
 * HOST IDENTITY.
 * GetLocalAddr: the first usable IPv4 address of the PC as text, into a
 * buffer of at least 16 bytes. 0 (copied, or none found: buffer untouched),
 * -1 null buffer, -2 the socket layer failed. Resolves the PC's own name,
 * which can take as long as the resolver does.
 * GetCommuAddrStr: the address to report, from NetbarCfg.ini, else the
 * store, else GetLocalAddr; needs at least 16 bytes. A count of 5 or more:
 * from the file; 0: from the store; -1: the local address (or nothing).
 * SetCommuAddrStr: writes the store ("length" bytes), then NetbarCfg.ini
 * (the zero-terminated text). NON-ZERO ON SUCCESS of the file write; the
 * store write's result is not reported. Can wait for both (about 3 s + 7 s).
 * GetCommuAddr: GetCommuAddrStr's text as an address in network byte
 * order; -1 when it is none.
 * GetLocalHostName: the name other programs stored, 0 / -1; writes size - 1
 * bytes (the name, then zeros) and leaves the last byte as it was.
 * GetProberDownLoadHostPortFromSureName: loads MeskApi.dll from the host
 * directory for the call and returns its result, or -1 when it is missing;
 * it waits as long as MeskApi.dll does.
 */
int WINAPI GetLocalAddr(char* buffer, unsigned int size);
int WINAPI GetCommuAddrStr(char* buffer, unsigned int size);
int WINAPI SetCommuAddrStr(const char* text, unsigned int length); /* non-zero = success */
long WINAPI GetCommuAddr(void);
int WINAPI GetLocalHostName(char* buffer, unsigned int size);
int WINAPI GetProberDownLoadHostPortFromSureName(char* buffer, unsigned int size);

/*
 * TIME: whole seconds since 1970-01-01 UTC, 32 bits.
 * GetTimeOffset keeps the last offset it read, per process, for when the
 * store cannot be read. GetSyncTime: the server time other programs store,
 * else the clock minus GetTimeOffset(). SetCenterTimeSync stores the centre
 * time minus the clock (store setter: 0 = success); GetCenterTimeSync gives
 * it back (default -1). setSyncTime and GetSyncTimeMem keep one value per
 * process, never stored.
 */
unsigned long WINAPI GetTimeOffset(void);
unsigned long WINAPI GetSyncTime(void);
unsigned long WINAPI GetSyncTimeMem(void);
void WINAPI setSyncTime(long value);
int WINAPI SetCenterTimeSync(long centreTime); /* 0 = success */
int WINAPI GetCenterTimeSync(void);            /* default -1 */

/*
 * PROCESS-LOCAL FLAGS: one copy per process, 0 at load, never stored. The
 * setters keep 1 for a value above 0, else 0, and always return 0.
 */
int WINAPI GetQQFunc(void);
int WINAPI SetQQFunc(int value);
int WINAPI GetP2POnLineStatus(void);
int WINAPI SetP2POnLineStatus(int value);

} /* namespace tavixconfig */

extern "C" {
#endif /* __cplusplus */

/*
 * PLAIN-NAME ALIASES, for C and for GetProcAddress by name. They are the
 * functions of the same name without "_API": SetSetupPath_API is an
 * environment-store setter (0 = success); SetLogServerAddr_API and
 * SetLogServerPort_API write NetbarCfg.ini (NON-ZERO ON SUCCESS).
 */
int WINAPI SetSetupPath_API(const char* text, unsigned int length);
int WINAPI SetLogServerAddr_API(const char* text, unsigned int length);
int WINAPI SetLogServerPort_API(int port);

#ifdef __cplusplus
}
#endif

#endif /* TAVIXCONFIGSET_H */
