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

// 2000-2999: venue files (export, apply).

// 3000-3999: doctor.

// 4000-4999: the store commands.

// 5000-5999: the settings window.
#define MSGW_TITLE 5000
#define MSGW_FOLDER 5001
#define MSGW_FOLDER_NO_AGENT 5002
#define MSGW_TAB_SETTINGS 5003
#define MSGW_TAB_DOCTOR 5004
#define MSGW_GROUP_CENTRE 5010
#define MSGW_GROUP_VENUE 5011
#define MSGW_GROUP_SCREEN 5012
#define MSGW_GROUP_SERVERS 5013
#define MSGW_GROUP_PC 5014
#define MSGW_LABEL 5020
#define MSGW_DEFAULT_NUMBER 5021
#define MSGW_DEFAULT_EMPTY 5022
#define MSGW_IS_DEFAULT 5023
#define MSGW_IS_SET 5024
#define MSGW_KEPT_CONFIG 5025
#define MSGW_KEPT_STORE 5026
#define MSGW_NOTE 5027
#define MSGW_CHANGED 5028
#define MSGW_WANT_NUMBER 5030
#define MSGW_OUT_OF_RANGE 5031
#define MSGW_TOO_LONG 5032
#define MSGW_CONTROL 5033
#define MSGW_CODE_PAGE 5034
#define MSGW_APPLY 5040
#define MSGW_UNDO 5041
#define MSGW_RELOAD 5042
#define MSGW_EXPORT 5043
#define MSGW_APPLY_FILE 5044
#define MSGW_NOTHING_CHANGED 5045
#define MSGW_WRONG_VALUES 5046
#define MSGW_WRITTEN 5047
#define MSGW_CHANGE_LINE 5048
#define MSGW_EMPTY_VALUE 5049
#define MSGW_WRITE_FAILED 5050
#define MSGW_PUT_BACK 5051
#define MSGW_NOT_PUT_BACK 5052
#define MSGW_NONE 5053
#define MSGW_LEAVE_UNSAVED 5054
#define MSGW_STATUS_OK 5060
#define MSGW_STATUS_WARNING 5061
#define MSGW_STATUS_FAILURE 5062
#define MSGW_CHECK_AGAIN 5063
#define MSGW_FIX_UPLOAD 5064
#define MSGW_FIX_VENUE 5065
#define MSGW_FIX_ACKNOWLEDGE 5066
#define MSGW_FIX_CREATED 5067
#define MSGW_FIX_NOT_CREATED 5068
#define MSGW_DOCTOR_NOT_RUN 5069
#define MSGW_DOCTOR_SUMMARY 5070
#define MSGW_VENUE_FILTER 5080
#define MSGW_EXPORTED 5081
#define MSGW_EXPORT_FAILED 5082
#define MSGW_VENUE_TITLE 5083
#define MSGW_VENUE_PREVIEW 5084
#define MSGW_VENUE_SAME 5085
#define MSGW_VENUE_REFUSED 5086
#define MSGW_VENUE_APPLIED 5087
#define MSGW_VENUE_CANCELLED 5088
#define MSGW_FOLDER_REFUSED 5090
#define MSGW_FOLDER_NOT_FOLDER 5091
#define MSGW_FOLDER_NO_LIBRARY 5092
#define MSGW_USAGE 5093
