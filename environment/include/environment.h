/*
 * environment.h - the environment store: named values shared by every
 * process and thread of the PC.
 *
 * LOCATION
 *   The store is one file, "store.dat", in one folder:
 *     - the folder named by the environment variable TAVIX_ENVIRONMENT_DIR
 *       when it is set and not empty. It must be a full path ("C:\x\y",
 *       "\\server\share\x", either slash): a relative path would name a
 *       different store in every working folder, so EnvOpen fails with it;
 *       else
 *     - <common application data>\Tavix\environment, that is
 *       CSIDL_COMMON_APPDATA (usually C:\ProgramData) + "\Tavix\environment".
 *   The variable is read at each EnvOpen until one succeeds, then never
 *   again in that process. The folder's full path may have at most
 *   ENV_MAX_DIR characters, and it must be on a local disk: every process
 *   maps the file, and only local files keep all their views in step. The
 *   file has a fixed size of about 8.2 MiB; while a process uses it, no one
 *   can rename, delete or truncate it.
 *
 * WHO MAY READ AND WRITE
 *   Missing folders are created with this security (SDDL):
 *     O:BAD:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;0x1200a9;;;WD)
 *   LocalSystem and the Administrators have full control; every account may
 *   read (0x1200a9: read and traverse). store.dat is LocalSystem's and the
 *   Administrators' alone (O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)): an account that
 *   may open a file may also hold it open sharing nothing, and no other
 *   account's program may keep the administrators' from the store. Every
 *   other account reads "readers.dat" instead, a copy every writer keeps in
 *   step with store.dat under the writers' lock, made by the first writer
 *   (O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x1200a9;;;WD)): a process that may
 *   not open store.dat maps the copy read-only, and EnvOpen fails for it
 *   until a writer has made the copy. A hold on the copy costs only other
 *   accounts' processes: those it keeps out fail EnvOpen, and while it
 *   keeps writers from the copy, those that read it see the values it had.
 *   A writer that could not keep the copy in step (a hold, a writer that
 *   died between the two files, or an older environment.dll that keeps no
 *   copy) is made up for at the next write or the next start of a
 *   writer's process. The writers' lock is an exclusive lock on the first byte of "store.lock" in
 *   the folder, a file only LocalSystem and the Administrators may open
 *   (O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)): an account that may not write cannot
 *   take or hold the lock. The lock belongs to the file, not to the text of
 *   its path, so every spelling of the folder (case, short names, mapped or
 *   substituted drives, UNC) shares it, and the system drops it when its
 *   holder dies.
 *   A process that may write checks, at its first EnvOpen, the folder,
 *   store.dat and store.lock: when their owner or any account other than
 *   LocalSystem, the Administrators or the process's own administrator user
 *   may change them (security from an older version of the store, or a
 *   folder someone else made first), it puts the security above on them;
 *   when that fails, the process does not write (as below). A store.dat
 *   that other accounts may read is closed to them as well as the system
 *   allows, without keeping the process from writing.
 *   A process that may not write the store (or whose store's security could
 *   not be repaired, or that finds store.dat held open by a program that
 *   lets no one else write it) maps it read-only: it reads as usual, and
 *   EnvWrite and EnvDelete return ENV_FAILED at once. Such a process cannot create a
 *   missing store: EnvOpen fails until a writer has made it.
 *   Keys opened to every account: an administrator (a process that may
 *   write the store) opens chosen keys with EnvSetKeyOpen. The mark "opened"
 *   is kept in store.dat, so only an administrator can set or clear it; the
 *   value of an opened key lives in a second store file, "open.dat", with
 *   its own lock file "open.lock", both made by the administrator with
 *   O:BAD:P(A;;FA;;;SY)(A;;FA;;;BA)(A;;0x12019f;;;WD): every account may read
 *   and write them, none but the administrators delete them or change their
 *   security. Readers and writers find opened keys there on their own: the
 *   key's name and the calls stay the same, and keys not opened cost no
 *   extra step. open.dat honours only keys that store.dat marks opened;
 *   other keys found in it are dropped when it fills. Anyone may damage,
 *   fill or lock open.dat: that costs the opened keys' values or writes
 *   (ENV_BUSY), never anything of store.dat. A damaged open.dat is repaired
 *   like store.dat, its copies kept aside as "open.corrupt-<n>" when the
 *   repairing process may make files in the folder.
 *
 * WHOSE THE PLACE IS
 *   A store folder, store.dat or, at the default location, the folder
 *   above it ("Tavix") that is owned by an account other than LocalSystem,
 *   the Administrators or the administrator running the writer, or that is
 *   a link or junction, is not the store: someone made it to have the
 *   agent read values of their choosing. A process that may write renames
 *   it to "<name>.untrusted-<n>" beside it (renamed, not re-secured, so
 *   handles opened in it keep pointing at it) and makes a fresh store; a
 *   process that may not write treats the store as missing (EnvOpen
 *   fails) until then. EnvInspect reports what it finds (untrusted).
 *   readers.dat is judged the same way, and a file with other names (a
 *   hard link to some other file) in its place is not the copy either: a
 *   writer sets it aside and makes a fresh copy; a process that may not
 *   write does not read one its own user owns.
 *   Other accounts may open readers.dat, open.dat, open.lock and the
 *   damage records, kept-aside copies and whatever it sets aside, and so
 *   may hold an oplock on them: the store opens them, puts security on
 *   them, deletes them and renames them so that such an oplock fails the
 *   call at once (as a hold that shares nothing would) instead of holding
 *   the process up.
 *
 * HOLDS ON THE FILES
 *   A program of an administrator may hold store.dat, and one of any
 *   account open.dat, open so that no one else may write it. A process
 *   that found its store so maps it read-only, and
 *   maps it for writing again at its first write after the hold ended.
 *   open.dat's damage costs no more than its keys' values: a header of
 *   another layout is damage and is repaired, a file larger than a store
 *   is cut to size without a copy, and a reader's repairs of damage that
 *   keeps coming back wait, from a second to a minute, between tries. A
 *   process that could not map open.dat tries again at its next use.
 *   Kept-aside copies are never larger than two stores, at most 3 of each
 *   file, and none is made while older ones cannot be deleted.
 *
 * KEYS AND VALUES
 *   A key is a zero-terminated string of 1 to ENV_MAX_KEY bytes (any byte
 *   but zero). Keys are case-sensitive: "Network.Port" and "network.port"
 *   are two keys. A value is 0 to ENV_MAX_VALUE bytes of any content. The
 *   store holds at most ENV_MAX_KEYS different keys; EnvDelete removes a key
 *   and frees its place for a new one; a later write replaces a value.
 *
 * OPERATIONS (cdecl; exported by name and by ordinal 1 to 9)
 *   EnvOpen()   Makes the store usable for this process. The first call of
 *               a process maps the file and checks it; later calls only
 *               count. Results: ENV_OK, ENV_REPAIRED, or ENV_FAILED (-1)
 *               when the store cannot be used. A first call that may write
 *               and must create, re-secure or repair the files waits for
 *               the writers' lock, at most ENV_LOCK_TIMEOUT_MS each time it
 *               takes it; no other call of a reader waits.
 *   EnvClose()  Undoes one successful EnvOpen. ENV_OK, or ENV_FAILED when
 *               the store is not open. The file stays mapped while the
 *               process lives, so a later EnvOpen is cheap.
 *   EnvWrite(key, data, length)
 *               Stores length bytes from data under key. ENV_OK only once
 *               the value is on disk. ENV_FAILED (-1) is final: null or
 *               empty key, key longer than ENV_MAX_KEY, length above
 *               ENV_MAX_VALUE, null data with length > 0, store not open,
 *               process may not write (the thread's last error is then
 *               ERROR_ACCESS_DENIED), store full, store damaged beyond
 *               repair. Results below -1 are transient and worth another
 *               attempt: ENV_BUSY (another writer held the lock for
 *               ENV_LOCK_TIMEOUT_MS), ENV_IO_ERROR (the value could not be
 *               flushed to disk; readers may already see it).
 *   EnvRead(key, buffer, length)
 *               *length holds the capacity of buffer on entry. ENV_OK: the
 *               value stands in buffer and *length holds its length.
 *               ENV_NOT_FOUND: no value under key. ENV_TOO_LONG: the value
 *               is longer than the capacity; buffer is untouched and
 *               *length holds the length needed. ENV_CORRUPT: the stored
 *               value failed its checksum (see DAMAGE); it stays so until
 *               the key is written again. ENV_BUSY: the value or its
 *               place kept changing while being read; try again.
 *               ENV_FAILED: null or empty or too long key, null length,
 *               null buffer with a capacity above 0, store not open, an
 *               opened key while open.dat cannot be used (another program
 *               holds it sharing nothing).
 *               The buffer is written only on ENV_OK, and never beyond
 *               the capacity.
 *   EnvDelete(key), EnvInspect(report), EnvKeys(cursor, key, capacity),
 *   EnvSetKeyOpen(key, open), EnvIsKeyOpen(key):
 *               see their declarations below.
 *   The store counts EnvOpen per process, not per thread: any thread may
 *   read or write while the count is above zero, and any thread's EnvClose
 *   undoes any thread's EnvOpen. Each thread's EnvOpen and EnvClose change
 *   a count of its own (shared by at most a few threads), so readers on
 *   several cores do not slow each other.
 *
 * GUARANTEES
 *   - Every write goes to a spare copy of the value, is checksummed and
 *     flushed, and only then made current by one aligned 32-bit store, which
 *     is flushed too. A process killed at any point of a write leaves the
 *     old or the new value, and the store usable.
 *   - A removal is one aligned 32-bit store, flushed: a process killed
 *     during it leaves the key there or gone, and every other key as it was.
 *   - Writers are serialised by the writers' lock; writers of different
 *     keys lose nothing. Nothing a process without write rights can do
 *     reaches that lock.
 *   - Reads take no lock. A reader copies the value, checks its checksum
 *     and that it did not change meanwhile, else tries again; it never
 *     delivers a torn value.
 *
 * DAMAGE
 *   The first EnvOpen of each process that may write checks the file: its
 *   size, its header, every key and every current value. Reads and writes
 *   check what they touch. Damage costs only what is damaged:
 *     - the header is kept twice in the file and never changes; a bad copy
 *       is rewritten from the other, and with both bad (or a file cut
 *       short, then extended to its size) it is rebuilt from the layout,
 *       every key and value standing or falling by its own checksum;
 *     - a bad value, or a bad state word of a key, makes that key read
 *       ENV_CORRUPT until it is written again;
 *     - a bad key is dropped, and only it: its place stays marked used, and
 *       places wrongly found empty between another key and that key's home
 *       are marked used too, so no other key becomes unreachable.
 *   Before the first change, a copy of the file as found is kept aside as
 *   "store.corrupt-<n>" in the same folder (n one above the highest there);
 *   only the newest 3 copies are kept, older ones are deleted then. A
 *   repair runs under the writers' lock. If no copy can be kept aside, the
 *   store is repaired all the same. The EnvOpen that repaired returns
 *   ENV_REPAIRED. A process that may not write repairs nothing: it reads
 *   damaged values as ENV_CORRUPT.
 *   A repaired store reads like a healthy one, so every repair leaves a
 *   record: before its first change it appends what it found to
 *   "store.damage" ("open.damage" for open.dat) in the folder, a text file
 *   every account may read and only the administrators change, one line
 *   per finding, "<seconds since 1970
 *   UTC> <kind>[ <detail>]": size <bytes found>, header, value <key>, key,
 *   mended, more (kinds as ENV_DAMAGE_*; keys as in EnvInspection's lists).
 *   The file stops growing at 16 KiB. EnvInspect reports it. A technician's
 *   tool acknowledges the loss by renaming the file, under the writers'
 *   lock, to "store.damage-acknowledged" (replacing an older one); the
 *   store itself never removes a record.
 *   A file written by a newer format is left alone: EnvOpen fails.
 */
#ifndef TAVIX_ENVIRONMENT_H
#define TAVIX_ENVIRONMENT_H

#ifdef __cplusplus
extern "C" {
#endif

#if defined(ENVIRONMENT_BUILD)
#define ENV_API
#else
#define ENV_API __declspec(dllimport)
#endif

/* Results. */
#define ENV_OK 0          /* done */
#define ENV_FAILED (-1)   /* final failure (all operations) */
#define ENV_BUSY (-2)     /* transient: lock busy / value kept changing */
#define ENV_IO_ERROR (-3) /* transient: EnvWrite could not flush the value */
#define ENV_REPAIRED 1    /* EnvOpen: open; damage was kept aside and repaired */
#define ENV_NOT_FOUND 2   /* EnvRead: no value under the key */
#define ENV_TOO_LONG 3    /* EnvRead: value longer than the capacity */
#define ENV_CORRUPT 4     /* EnvRead: stored value failed its checksum */

/* Limits. */
#define ENV_MAX_KEY 127          /* bytes of a key, without its zero */
#define ENV_MAX_VALUE 4096       /* bytes of a value */
#define ENV_MAX_KEYS 1024        /* different keys in one store */
#define ENV_MAX_DIR 200          /* characters of the folder's full path */
#define ENV_LOCK_TIMEOUT_MS 1000 /* longest wait for the writers' lock, per call */

ENV_API int __cdecl EnvOpen(void);
ENV_API int __cdecl EnvClose(void);
ENV_API int __cdecl EnvWrite(const char* key, const void* data, unsigned int length);
ENV_API int __cdecl EnvRead(const char* key, void* buffer, unsigned int* length);

/* Ordinal 5: removes key and its value; its place serves new keys.
 * ENV_OK, ENV_NOT_FOUND, or a failure as EnvWrite's. */
ENV_API int __cdecl EnvDelete(const char* key);

/* What EnvInspect reports. It only looks: it never creates, repairs or
 * writes anything, and needs no EnvOpen. */
typedef struct EnvInspection {
    unsigned int size; /* in: sizeof(EnvInspection) */
    int state;         /* ENV_OK healthy, ENV_CORRUPT damaged now,
                          ENV_NOT_FOUND no store file yet (for an
                          account that may not open store.dat: no
                          readers.dat yet),
                          ENV_FAILED cannot be read */
    unsigned int format_version;
    unsigned int file_size; /* bytes */
    unsigned int keys_used;
    unsigned int keys_capacity;
    int writable;                 /* 1: this account may write the store */
    int lock_held;                /* 1: a writer holds the writers' lock now */
    char folder[ENV_MAX_DIR + 1]; /* the store's folder, full path */
    /* The damage records (see DAMAGE) of store.dat and open.dat, not yet
     * acknowledged; all zero when there are none. A caller built before
     * these fields passes the smaller size and gets the fields above. */
    unsigned int damage;          /* ENV_DAMAGE_* bits */
    unsigned int damage_findings; /* lines recorded */
    unsigned int damage_time;     /* the latest, seconds since 1970 UTC */
    unsigned int keys_unnamed;    /* keys dropped whose names were lost */
    /* Key lists: one key per line, each ended by '\n'; bytes below 0x21,
     * 0x7f and '\\' written as \xNN; cut before a line that does not fit. */
    char lost_keys[1024];       /* keys whose values the recorded repairs lost */
    char unreadable_keys[1024]; /* keys whose values read ENV_CORRUPT now,
                                   acknowledged or not, until written again */
    unsigned int untrusted;     /* ENV_UNTRUSTED_* bits: what stands in the
                                   store's place and is not the
                                   administrators' (see WHOSE THE PLACE IS) */
    int open_state;             /* open.dat: ENV_OK whole, ENV_NOT_FOUND none,
                                   ENV_CORRUPT damaged (another layout, size
                                   or checksum), ENV_FAILED cannot be read */
} EnvInspection;

/* What repairs found (EnvInspection.damage, and the record's lines). */
#define ENV_DAMAGE_SIZE 1    /* the file had another size than its layout's */
#define ENV_DAMAGE_HEADER 2  /* both header copies were bad; rebuilt */
#define ENV_DAMAGE_VALUE 4   /* a key's value failed its checks: lost */
#define ENV_DAMAGE_KEY 8     /* a key failed its checks: dropped, name lost */
#define ENV_DAMAGE_MENDED 16 /* a probe chain was mended; nothing lost */
#define ENV_DAMAGE_MORE 32   /* the record was full: findings went unrecorded */

/* EnvInspection.untrusted: owned by another account than LocalSystem, the
 * Administrators or the inspecting administrator; or a link or junction. */
#define ENV_UNTRUSTED_FOLDER 0x01      /* the store's folder: another's */
#define ENV_UNTRUSTED_STORE 0x02       /* store.dat: another's */
#define ENV_UNTRUSTED_PARENT 0x04      /* the folder above the default location */
#define ENV_UNTRUSTED_FOLDER_LINK 0x10 /* the store's folder is a link */
#define ENV_UNTRUSTED_STORE_LINK 0x20  /* store.dat is a link */
#define ENV_UNTRUSTED_PARENT_LINK 0x40 /* the folder above is a link */
#define ENV_UNTRUSTED_COPY 0x08        /* readers.dat: another's */
#define ENV_UNTRUSTED_COPY_LINK 0x80   /* readers.dat is a link, or has other names */

/* Ordinal 6: fills *report. ENV_OK, or ENV_FAILED for a null report or a
 * size other than sizeof(EnvInspection) or that of the report before the
 * damage fields. Kept-aside copies of a damaged store are the files
 * "store.corrupt-*" in report->folder. */
ENV_API int __cdecl EnvInspect(EnvInspection* report);

/* Ordinal 7: lists the stored keys, one per call, in no particular order.
 * Start with *cursor = 0; ENV_OK: key holds the next key (zero-terminated)
 * and *cursor has moved on; ENV_NOT_FOUND: no more keys; ENV_TOO_LONG: the
 * key and its zero do not fit capacity (ENV_MAX_KEY + 1 always does),
 * nothing written, *cursor unchanged; ENV_FAILED: null cursor or key, or
 * store not open. Keys written or removed meanwhile may or may not show. */
ENV_API int __cdecl EnvKeys(unsigned int* cursor, char* key, unsigned int capacity);

/* Ordinal 8: opens key to every account (open != 0), or closes it again
 * (open == 0). Only a process that may write the store may do it. An opened
 * key's value moves to the store of opened keys (see WHO MAY READ AND
 * WRITE); reads and writes of the key go there unchanged; closing brings
 * the value back. ENV_OK (also when the key already was so), or a failure
 * as EnvWrite's (ENV_FAILED for a process that may not write the store). */
ENV_API int __cdecl EnvSetKeyOpen(const char* key, int open);

/* Ordinal 9: 1 when key is opened to every account, 0 when not (also when
 * it is not stored), ENV_FAILED for a bad key or a store not open. */
ENV_API int __cdecl EnvIsKeyOpen(const char* key);

#ifdef __cplusplus
}
#endif

#endif
