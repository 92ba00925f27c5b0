// The facts of every value the library serves: its name (the exports' noun),
// where it lives, its key, its type, what stands when nothing is stored and
// the rule that turns a stored number into the getter's result. The DLL's
// getters and setters and tavixcfg read them from here, so a new setting is
// one row.
#pragma once

namespace tavix::settings {

enum class Store {
    ConfigFile,  // NetbarCfg.ini in the host directory
    EnvStore,    // the environment store shared by every program of the PC
    Derived,     // worked out anew at each call
    Process,     // the memory of each process that loads the library
};

enum class Type { Int32, UInt32, Int64, Text };

// What the getter makes of a stored number.
enum class Rule {
    AsStored,         // the value as it stands
    GreaterThanZero,  // the value when above 0, else the fallback
    NonZero,          // the value when not 0, else the fallback
};

struct Fact {
    const char* name;
    Store store;
    const char* section;  // the NetbarCfg.ini section; nullptr elsewhere
    const char* key;      // the NetbarCfg.ini or store key; nullptr when derived or per process
    Type type;
    long long initial;  // what stands when the store delivers nothing
    Rule rule;
    long long fallback;  // the result when the rule turns the value down
};

// What a getter gives when nothing is stored.
constexpr long long DefaultOf(const Fact& fact) {
    switch (fact.rule) {
    case Rule::GreaterThanZero: return fact.initial > 0 ? fact.initial : fact.fallback;
    case Rule::NonZero: return fact.initial != 0 ? fact.initial : fact.fallback;
    case Rule::AsStored: break;
    }
    return fact.initial;
}

namespace facts {

using S = Store;
using T = Type;
using R = Rule;

// NetbarCfg.ini. Section names are spelled as the agent's other programs
// spell them, "Network" and "NetWork" both.
inline constexpr Fact kLogServerAddr{
    "LogServerAddr", S::ConfigFile, "Network", "LogServerAddr", T::Text, 0, R::AsStored, 0};
inline constexpr Fact kLogServerPort{"LogServerPort", S::ConfigFile, "Network", "LogServerPort", T::Int32, 0,
                                     R::NonZero,      10088};
inline constexpr Fact kProberDownLoadHost{
    "ProberDownLoadHost", S::ConfigFile, "NetWork", "ProberDownLoadHost", T::Text, 0, R::AsStored, 0};
inline constexpr Fact kProberDownLoadPort{
    "ProberDownLoadPort", S::ConfigFile, "NetWork", "ProberDownLoadPort", T::Int32, -1, R::AsStored, -1};
inline constexpr Fact kLastActiveTime{
    "LastActiveTime", S::ConfigFile, "HANDSHAKE", "LastActiveTime", T::Int32, 0, R::AsStored, 0};
inline constexpr Fact kLastFaiLedTime{
    "LastFaiLedTime", S::ConfigFile, "HANDSHAKE", "LastFaiLedTime", T::Int32, 0, R::AsStored, 0};
// The communication address as configured; CommuAddrStr falls back to the
// store's copy and then to discovery.
inline constexpr Fact kConfiguredLocalAddr{
    "CommuAddrStr", S::ConfigFile, "NetWork", "LocalAddr", T::Text, 0, R::AsStored, 0};

// The environment store, spelled as the agent's other programs spell it.
inline constexpr Fact kCenterAddr{"CenterAddr", S::EnvStore, nullptr, "Network.CenterAddr", T::Text, 0, R::AsStored, 0};
inline constexpr Fact kCenterPort{"CenterPort", S::EnvStore, nullptr,    "Network.CenterPort",
                                  T::Int32,     0,           R::NonZero, 80};
inline constexpr Fact kCenterUdpPort{"CenterUdpPort", S::EnvStore, nullptr,    "Network.CenterUDPPort",
                                     T::Int32,        0,           R::NonZero, 8000};
inline constexpr Fact kHandshakeInterval{
    "HandshakeInterval", S::EnvStore, nullptr, "Network.Handshake.Interval", T::Int32, 0, R::NonZero, 60};
inline constexpr Fact kUnitIdentity{"UnitIdentity", S::EnvStore, nullptr,     "Audit.Unit.Identity",
                                    T::Text,        0,           R::AsStored, 0};
inline constexpr Fact kUnitRegistCode{"UnitRegistCode", S::EnvStore, nullptr,     "Audit.Unit.RegisterCode",
                                      T::Text,          0,           R::AsStored, 0};
inline constexpr Fact kCurrentUser{"CurrentUser", S::EnvStore, nullptr,     "RealName.CurrentUser",
                                   T::Text,       0,           R::AsStored, 0};
inline constexpr Fact kCurrentUserInfo{"CurrentUserInfo", S::EnvStore, nullptr,     "RealName.CurrentUserAllInfo",
                                       T::Text,           0,           R::AsStored, 0};
inline constexpr Fact kSnapScreenFrequency{
    "SnapScreenFrequency", S::EnvStore, nullptr, "Audit.Monitor.Screen.Frequency", T::Int32, 0, R::GreaterThanZero, 15};
inline constexpr Fact kDuplicateAlarmSwitch{
    "DuplicateAlarmSwitch", S::EnvStore, nullptr, "Audit.Alarm.DuplicateControl.Enable", T::Int32, 0, R::AsStored, 0};
inline constexpr Fact kDuplicateAlarmTime{
    "DuplicateAlarmTime", S::EnvStore, nullptr, "Audit.Alarm.DuplicateControl.Valve", T::Int32, 0,
    R::GreaterThanZero,   60};
inline constexpr Fact kDownFileServerPort{
    "DownFileServerPort", S::EnvStore, nullptr, "Network.DownFile.Server.Port", T::Int32, 0, R::NonZero, 10022};
inline constexpr Fact kOnlineMachineNo{"OnlineMachineNo", S::EnvStore, nullptr,     "Network.OnlineMachine",
                                       T::Int32,          0,           R::AsStored, 0};
inline constexpr Fact kOutsideIP{"OutsideIP", S::EnvStore, nullptr, "Network.OutsideIP", T::UInt32, 0, R::AsStored, 0};
inline constexpr Fact kTerminalOnline{"TerminalOnline", S::EnvStore, nullptr,     "TerminalOnLine",
                                      T::Int32,         0,           R::AsStored, 0};
inline constexpr Fact kRserviceFunctionFlag{
    "RserviceFunctionFlag", S::EnvStore, nullptr, "RServiceFunctionFlagKey", T::Int32, -1, R::AsStored, -1};
inline constexpr Fact kLocalHostName{"LocalHostName", S::EnvStore, nullptr,     "Network.HostName",
                                     T::Text,         0,           R::AsStored, 0};
// Centre time minus this PC's clock, in seconds.
inline constexpr Fact kCenterTimeSync{"CenterTimeSync", S::EnvStore, nullptr,     "Network.CenterTime",
                                      T::Int32,         -1,          R::AsStored, -1};
// This PC's clock minus the synchronised time; the last one read is kept per process.
inline constexpr Fact kTimeOffset{"TimeOffset", S::EnvStore, nullptr,     "Network.TimeOffset",
                                  T::Int64,     0,           R::AsStored, 0};
inline constexpr Fact kServerTime{"ServerTime", S::EnvStore, nullptr,     "Network.ServerTime",
                                  T::Int64,     0,           R::AsStored, 0};
// Written for other programs; the library's getters report what they derive.
inline constexpr Fact kInstallPath{"SetupPath", S::EnvStore, nullptr,     "Audit.System.Install.Path",
                                   T::Text,     0,           R::AsStored, 0};
inline constexpr Fact kUpFilePath{"UpLoadFilePath", S::EnvStore, nullptr,     "Network.UpFilePath",
                                  T::Text,          0,           R::AsStored, 0};
inline constexpr Fact kStoredLocalAddr{"CommuAddrStr", S::EnvStore, nullptr,     "Network.LocalAddr",
                                       T::Text,        0,           R::AsStored, 0};

// Worked out at each call, and per process.
inline constexpr Fact kSetupPath{"SetupPath", S::Derived, nullptr, nullptr, T::Text, 0, R::AsStored, 0};
inline constexpr Fact kUpLoadFilePath{"UpLoadFilePath", S::Derived, nullptr, nullptr, T::Text, 0, R::AsStored, 0};
inline constexpr Fact kLocalAddr{"LocalAddr", S::Derived, nullptr, nullptr, T::Text, 0, R::AsStored, 0};
inline constexpr Fact kCommuAddr{"CommuAddr", S::Derived, nullptr, nullptr, T::UInt32, 0, R::AsStored, 0};
inline constexpr Fact kProberDownLoadHostPortFromSureName{
    "ProberDownLoadHostPortFromSureName", S::Derived, nullptr, nullptr, T::Text, 0, R::AsStored, 0};
inline constexpr Fact kSyncTime{"SyncTime", S::Derived, nullptr, nullptr, T::UInt32, 0, R::AsStored, 0};
inline constexpr Fact kQQFunc{"QQFunc", S::Process, nullptr, nullptr, T::Int32, 0, R::AsStored, 0};
inline constexpr Fact kP2POnLineStatus{"P2POnLineStatus", S::Process, nullptr, nullptr, T::Int32, 0, R::AsStored, 0};
inline constexpr Fact kSyncTimeMem{"SyncTimeMem", S::Process, nullptr, nullptr, T::UInt32, 0, R::AsStored, 0};

}  // namespace facts
}  // namespace tavix::settings
