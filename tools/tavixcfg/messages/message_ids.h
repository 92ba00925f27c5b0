// The numbers of tavixcfg's messages. The texts are in en.rc and zh.rc, one
// string table each; this header is read by the resource compiler too, so it
// holds nothing but #define lines.
//
// Each command family has a block of numbers of its own, so the texts of one
// family stay together in both string tables.
#pragma once

// 100-999: the command line itself, help and the common words.
#define MSG_USAGE 100
#define MSG_UNKNOWN_LANGUAGE 101

// 1000-1999: show, get, set, unset.
#define MSG_HELD_BY_ANOTHER 1900
#define MSG_HELD_BY_NAMED 1901
#define MSG_HOLDER_NAMED 1902

// 2000-2999: venue files (export, apply).

// 3000-3999: doctor.
#define MSG_DOCTOR_FOLDER_OPEN 3900
#define MSG_DOCTOR_CONFIG_OPEN 3901
#define MSG_DOCTOR_CONFIG_HELD 3902
#define MSG_DOCTOR_FOLDER_SOUND 3903
#define MSG_DOCTOR_OWNER 3904

// 4000-4999: the store commands.

// 5000-5999: the settings window.
