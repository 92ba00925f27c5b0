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
#define MSG_VENUE_FAULT_AT 2000
#define MSG_VENUE_NOT_JSON 2001
#define MSG_VENUE_NOT_OBJECT 2002
#define MSG_VENUE_UNKNOWN_NAME 2003
#define MSG_VENUE_TWICE 2004
#define MSG_VENUE_NOT_IN_FILE 2005
#define MSG_VENUE_NUMBER_RANGE 2006
#define MSG_VENUE_NUMBER_TYPE 2007
#define MSG_VENUE_NUMBER_QUOTED 2008
#define MSG_VENUE_TEXT_TYPE 2009
#define MSG_VENUE_ZERO_CHARACTER 2010
#define MSG_VENUE_CODE_PAGE 2011
#define MSG_VENUE_TEXT_TOO_LONG 2012
#define MSG_VENUE_LINE_BREAK 2013
#define MSG_VENUE_CONTROL_CHARACTER 2014
#define MSG_VENUE_EMPTY 2015
#define MSG_VENUE_NOTHING 2016
#define MSG_VENUE_FAULTY_ONE 2017
#define MSG_VENUE_FAULTY_MANY 2018
#define MSG_VENUE_NO_STANDARD_INPUT 2019
#define MSG_VENUE_TOO_LARGE 2020
#define MSG_EXPORT_ONE_FILE 2021
#define MSG_EXPORT_NOT_TEXT 2022
#define MSG_EXPORT_CANNOT_WRITE 2023
#define MSG_EXPORT_DONE 2024
#define MSG_APPLY_UNKNOWN_OPTION 2025
#define MSG_APPLY_NEEDS_FILE 2026
#define MSG_APPLY_ONE_FILE 2027
#define MSG_APPLY_CANNOT_READ 2028
#define MSG_APPLY_JSON_MATCHES 2029
#define MSG_APPLY_JSON_WOULD_CHANGE_ONE 2030
#define MSG_APPLY_JSON_WOULD_CHANGE_MANY 2031
#define MSG_APPLY_JSON_CHANGED_ONE 2032
#define MSG_APPLY_JSON_CHANGED_MANY 2033
#define MSG_APPLY_NO_CHANGE 2034
#define MSG_APPLY_CHECK_WROTE_NOTHING 2035
#define MSG_APPLY_WRITE_REFUSED 2036

// 3000-3999: doctor.

// 4000-4999: the store commands.

// 5000-5999: the settings window.
