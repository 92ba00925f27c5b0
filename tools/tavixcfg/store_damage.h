// A loss the environment store's repairs recorded (environment.h, DAMAGE):
// doctor names it, export refuses to spread it, and `store acknowledge`
// takes note of it once a technician has seen it.
#pragma once

#include "environment.h"

#include <string>
#include <vector>

namespace tavixcfg {

bool HasUnacknowledgedDamage(const EnvInspection& report);

// One line (UTF-8, current language) per kind of damage recorded.
std::string DamageSummary(const EnvInspection& report);
std::vector<std::string> DamageLines(const EnvInspection& report);

// A key list of the report as a person reads it: "CenterAddr (key
// Network.CenterAddr), Other.Key"; empty for none.
std::string KeyList(const char* list);

// For export, before it reads anything: 0 when no loss stands unacknowledged;
// else the exit status, after saying which keys were lost and what to do.
int RefuseExportAfterLoss();

// store acknowledge: shows the recorded damage, then sets the record aside.
int AcknowledgeDamage(const std::vector<std::string>& args);

}  // namespace tavixcfg
