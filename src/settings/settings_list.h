// The list of settings: every value the library serves, one row each, and
// everything known of it. The DLL's getters and setters, tavixcfg's rows,
// help and checks, and the checks of docs/reference.md and the venue schema
// all read it, so a new setting is one row here, its two declarations in
// TavixConfigSet.h and its two rows in src/frame/exports.table.
//
// A row: X(name, store, section, key, type, initial, rule, fallback, setter,
//          venue, min, max, meaning, meaning in Simplified Chinese)
//   name      the exports' noun: Get<name>, Set<name>
//   store     where it lives (Store below)
//   section   its NetbarCfg.ini section; nullptr elsewhere
//   key       its NetbarCfg.ini or store key; nullptr when derived or per process
//   type      what the getter gives (Type below; MutableText is Text whose
//             setter takes char*, as its exported name says)
//   initial   what stands when the store delivers nothing
//   rule      what the getter makes of the stored value (Rule below)
//   fallback  the result when the rule turns the value down
//   setter    what the setter returns on success (Success below); None: no setter
//   venue     whether venue files carry it (Venue below)
//   min, max  what a technician may set: a number's range, a text's length in bytes
//   meaning   one line for people, in English and in Simplified Chinese
//
// Rows of the first two lists get their exports from the list
// (config_settings.cpp, env_settings.cpp); rows of the last one have
// exports of their own, which read their facts from here.
#pragma once

namespace tavix::settings {

enum class Store {
    ConfigFile,  // NetbarCfg.ini in the host directory
    EnvStore,    // the environment store shared by every program of the PC
    Derived,     // worked out anew at each call
    Process,     // the memory of each process that loads the library
};

enum class Type {
    Int,      // a 32-bit signed number
    Time,     // seconds since 1970 UTC, 32 bits
    Offset,   // signed seconds between two clocks
    Address,  // an IPv4 address in network byte order
    Text,     // single-byte text in the ANSI code page
};

// What the getter makes of the stored value.
enum class Rule {
    AsStored,         // the value as it stands
    GreaterThanZero,  // the value when above 0, else the fallback
    NonZero,          // the value when not 0, else the fallback
    ProfileText,      // the profile reader's text: blanks and one pair of quotes around it dropped
};

// What the setter returns on success.
enum class Success {
    None,     // there is no setter
    Zero,     // 0 (the environment store's result; 0 / -1 elsewhere)
    NonZero,  // the profile writer's flag: non-zero
};

// Whether venue files (tavixcfg export / apply) carry it.
enum class Venue {
    No,        // no file holds it
    Applied,   // apply takes it; export leaves it out (it belongs to one PC)
    Exported,  // export writes it: a technician takes it to every PC of a venue
};

struct Fact {
    const char* name;
    Store store;
    const char* section;
    const char* key;
    Type type;
    long long initial;
    Rule rule;
    long long fallback;
    Success setter;
    Venue venue;
    long long min;
    long long max;
    const char* meaning;
    const char* meaningZh;
};

// The one place a rule is applied: a stored number to the getter's result.
constexpr long long ApplyRule(Rule rule, long long stored, long long fallback) {
    switch (rule) {
    case Rule::GreaterThanZero: return stored > 0 ? stored : fallback;
    case Rule::NonZero: return stored != 0 ? stored : fallback;
    case Rule::AsStored:
    case Rule::ProfileText: break;
    }
    return stored;
}

// What a getter gives when nothing is stored.
constexpr long long DefaultOf(const Fact& fact) { return ApplyRule(fact.rule, fact.initial, fact.fallback); }

// Limits the stores and buffers set: a store value is at most 4096 bytes with
// its zero; a host name is read into a path buffer.
constexpr long long kTextMax = 4095;
constexpr long long kHostNameMax = 259;
constexpr long long kInt32Min = -2147483647LL - 1;
constexpr long long kInt32Max = 2147483647LL;
constexpr long long kUInt32Max = 4294967295LL;
constexpr long long kPortMin = 1;
constexpr long long kPortMax = 65535;
constexpr long long kDay = 86400;

// Store keys the hand-written exports use beside their rows' own.
constexpr char kServerTimeKey[] = "Network.ServerTime";          // read by GetSyncTime
constexpr char kInstallPathKey[] = "Audit.System.Install.Path";  // written by SetSetupPath
constexpr char kUpFilePathKey[] = "Network.UpFilePath";          // written by SetUpLoadFilePath
constexpr char kStoredLocalAddrKey[] = "Network.LocalAddr";      // CommuAddrStr's copy in the store

// clang-format off

// NetbarCfg.ini. Section names are spelled as the agent's other programs
// spell them, "Network" and "NetWork" both.
#define TAVIX_CONFIG_FILE_SETTINGS(X)                                                                                 \
    X(LogServerAddr, ConfigFile, "Network", "LogServerAddr", Text, 0, ProfileText, 0, NonZero, Exported,               \
      0, kTextMax, "Address of the log server", "日志服务器地址")                                                      \
    X(LogServerPort, ConfigFile, "Network", "LogServerPort", Int, 0, NonZero, 10088, NonZero, Exported,                \
      kPortMin, kPortMax, "Port of the log server", "日志服务器端口")                                                  \
    X(ProberDownLoadHost, ConfigFile, "NetWork", "ProberDownLoadHost", MutableText, 0, ProfileText, 0, NonZero,       \
      Exported, 0, kTextMax, "Host the prober downloads from", "探测程序的下载服务器地址")                             \
    X(ProberDownLoadPort, ConfigFile, "NetWork", "ProberDownLoadPort", Int, -1, AsStored, -1, NonZero, Exported,       \
      kPortMin, kPortMax, "Port the prober downloads from", "探测程序的下载服务器端口")                                \
    X(LastActiveTime, ConfigFile, "HANDSHAKE", "LastActiveTime", Time, 0, AsStored, 0, Zero, Applied,                  \
      0, kInt32Max, "When this PC last reached the audit centre", "本机最近一次与审计中心握手成功的时间")               \
    X(LastFaiLedTime, ConfigFile, "HANDSHAKE", "LastFaiLedTime", Time, 0, AsStored, 0, Zero, Applied,                  \
      0, kInt32Max, "When this PC last failed to reach the audit centre", "本机最近一次与审计中心握手失败的时间")       \

// The environment store, spelled as the agent's other programs spell it.
#define TAVIX_ENV_STORE_SETTINGS(X)                                                                                   \
    X(CenterAddr, EnvStore, nullptr, "Network.CenterAddr", Text, 0, AsStored, 0, Zero, Exported,                       \
      0, kTextMax, "Address of the audit centre", "审计中心地址")                                                      \
    X(CenterPort, EnvStore, nullptr, "Network.CenterPort", Int, 0, NonZero, 80, Zero, Exported,                        \
      kPortMin, kPortMax, "Port of the audit centre", "审计中心端口")                                                  \
    X(CenterUdpPort, EnvStore, nullptr, "Network.CenterUDPPort", Int, 0, NonZero, 8000, Zero, Exported,                \
      kPortMin, kPortMax, "UDP port of the audit centre", "审计中心 UDP 端口")                                         \
    X(HandshakeInterval, EnvStore, nullptr, "Network.Handshake.Interval", Int, 0, NonZero, 60, Zero, Exported,         \
      1, kDay, "Time between two handshakes with the audit centre", "与审计中心两次握手之间的间隔")                     \
    X(UnitIdentity, EnvStore, nullptr, "Audit.Unit.Identity", Text, 0, AsStored, 0, Zero, Exported,                    \
      0, kTextMax, "The venue's unit identity at the audit centre", "场所在审计中心的单位编号")                         \
    X(UnitRegistCode, EnvStore, nullptr, "Audit.Unit.RegisterCode", Text, 0, AsStored, 0, Zero, Exported,              \
      0, kTextMax, "The venue's register code", "场所注册码")                                                          \
    X(CurrentUser, EnvStore, nullptr, "RealName.CurrentUser", Text, 0, AsStored, 0, Zero, Applied,                     \
      0, kTextMax, "Who is logged on at this PC now", "当前在本机上网的用户")                                           \
    X(CurrentUserInfo, EnvStore, nullptr, "RealName.CurrentUserAllInfo", Text, 0, AsStored, 0, None, No,               \
      0, kTextMax, "Everything known of the current user", "当前上网用户的全部信息")                                    \
    X(SnapScreenFrequency, EnvStore, nullptr, "Audit.Monitor.Screen.Frequency", Int, 0, GreaterThanZero, 15, Zero,     \
      Exported, 1, kDay, "How often the screen is captured", "屏幕截图的频率")                                         \
    X(DuplicateAlarmSwitch, EnvStore, nullptr, "Audit.Alarm.DuplicateControl.Enable", Int, 0, AsStored, 0, Zero,      \
      Exported, 0, 1, "Duplicate alarm control on (1) or off (0)", "重复告警控制：1 开启，0 关闭")                      \
    X(DuplicateAlarmTime, EnvStore, nullptr, "Audit.Alarm.DuplicateControl.Valve", Int, 0, GreaterThanZero, 60, Zero,  \
      Exported, 1, kDay, "Time within which a repeated alarm counts as a duplicate", "重复告警的判定时间")              \
    X(DownFileServerPort, EnvStore, nullptr, "Network.DownFile.Server.Port", Int, 0, NonZero, 10022, Zero, Exported,   \
      kPortMin, kPortMax, "Port of the file download server", "文件下载服务器端口")                                    \
    X(OnlineMachineNo, EnvStore, nullptr, "Network.OnlineMachine", Int, 0, AsStored, 0, Zero, Applied,                 \
      0, kInt32Max, "How many PCs of the venue are online", "场所当前在线的机器数")                                    \
    X(OutsideIP, EnvStore, nullptr, "Network.OutsideIP", Address, 0, AsStored, 0, None, No,                            \
      0, kUInt32Max, "The venue's address on the Internet", "场所的外网 IP 地址")                                      \
    X(TerminalOnline, EnvStore, nullptr, "TerminalOnLine", Int, 0, AsStored, 0, None, No,                              \
      kInt32Min, kInt32Max, "Whether this terminal is online", "本终端是否在线")                                       \
    X(RserviceFunctionFlag, EnvStore, nullptr, "RServiceFunctionFlagKey", Int, -1, AsStored, -1, Zero, Exported,       \
      kInt32Min, kInt32Max, "Which functions of the remote service are on", "远程服务功能开关")                         \

// Settings whose exports do more than read or write their one key.
#define TAVIX_OWN_EXPORT_SETTINGS(X)                                                                                  \
    X(LocalHostName, EnvStore, nullptr, "Network.HostName", Text, 0, AsStored, 0, None, No,                            \
      0, kHostNameMax, "This PC's name, as other programs stored it", "本机计算机名（由其他程序写入）")                  \
    X(CenterTimeSync, EnvStore, nullptr, "Network.CenterTime", Offset, -1, AsStored, -1, Zero, No,                     \
      kInt32Min, kInt32Max, "Audit centre's time minus this PC's clock", "审计中心时间与本机时钟之差（秒）")             \
    X(TimeOffset, EnvStore, nullptr, "Network.TimeOffset", Offset, 0, AsStored, 0, None, No,                           \
      kInt32Min, kInt32Max, "This PC's clock minus the synchronised time", "本机时钟与同步时间之差（秒）")               \
    X(SetupPath, Derived, nullptr, nullptr, Text, 0, AsStored, 0, Zero, No,                                            \
      0, kTextMax, "Folder of the running program", "本程序所在的安装目录")                                             \
    X(UpLoadFilePath, Derived, nullptr, nullptr, Text, 0, AsStored, 0, Zero, No,                                       \
      0, kTextMax, "Folder of files to upload", "待上传文件的目录")                                                    \
    X(LocalAddr, Derived, nullptr, nullptr, Text, 0, AsStored, 0, None, No,                                            \
      0, kTextMax, "First usable IPv4 address of this PC", "本机第一个可用的 IPv4 地址")                                \
    X(CommuAddrStr, ConfigFile, "NetWork", "LocalAddr", Text, 0, ProfileText, 0, NonZero, Applied,                     \
      0, kTextMax, "Address this PC reports to the audit centre", "本机向审计中心报告的通信地址")                       \
    X(CommuAddr, Derived, nullptr, nullptr, Address, 0, AsStored, 0, None, No,                                         \
      0, kUInt32Max, "The communication address as a number", "通信地址（数值形式）")                                  \
    X(ProberDownLoadHostPortFromSureName, Derived, nullptr, nullptr, Text, 0, AsStored, 0, None, No,                   \
      0, kTextMax, "Download host and port as MeskApi.dll gives them", "由 MeskApi.dll 给出的下载地址和端口")           \
    X(SyncTime, Derived, nullptr, nullptr, Time, 0, AsStored, 0, None, No,                                             \
      0, kUInt32Max, "The synchronised time", "同步后的时间")                                                          \
    X(QQFunc, Process, nullptr, nullptr, Int, 0, AsStored, 0, Zero, No,                                                \
      0, 1, "QQ function flag of this process", "本进程的 QQ 功能标志")                                                 \
    X(P2POnLineStatus, Process, nullptr, nullptr, Int, 0, AsStored, 0, Zero, No,                                       \
      0, 1, "P2P online status of this process", "本进程的 P2P 在线状态")                                               \
    X(SyncTimeMem, Process, nullptr, nullptr, Time, 0, AsStored, 0, Zero, No,                                          \
      0, kUInt32Max, "A time this process keeps with setSyncTime", "本进程用 setSyncTime 保存的时间")                   \

#define TAVIX_SETTINGS(X) TAVIX_CONFIG_FILE_SETTINGS(X) TAVIX_ENV_STORE_SETTINGS(X) TAVIX_OWN_EXPORT_SETTINGS(X)

// The type column's words: MutableText is Text to everything but the setter's signature.
namespace type_word {
constexpr Type Int = Type::Int, Time = Type::Time, Offset = Type::Offset, Address = Type::Address, Text = Type::Text,
               MutableText = Type::Text;
}

#define TAVIX_SETTING_FACT(name, store, section, key, type, initial, rule, fallback, setter, venue, min, max, en, zh) \
    Fact{#name, Store::store, section, key, type_word::type, initial, Rule::rule, fallback, Success::setter,           \
         Venue::venue, min, max, en, zh}

// kLogServerPort and the like: one row's facts.
#define TAVIX_NAMED_FACT(name, ...) inline constexpr Fact k##name = TAVIX_SETTING_FACT(name, __VA_ARGS__);
TAVIX_SETTINGS(TAVIX_NAMED_FACT)
#undef TAVIX_NAMED_FACT

// Every row, in the list's order.
#define TAVIX_FACT_ENTRY(name, ...) k##name,
inline constexpr Fact kAll[] = {TAVIX_SETTINGS(TAVIX_FACT_ENTRY)};
#undef TAVIX_FACT_ENTRY

// clang-format on

}  // namespace tavix::settings
