// How the commands that only look (show, get, export, apply before it
// writes) read the settings: through a Reader, which makes nothing.
#pragma once

#include "settings.h"
#include "where.h"

#include <string>

namespace tavixcfg {

// The library's getters open the environment store, and an open by an
// account that may write makes a missing store. While a Reader lives, a store
// that is not there stays so, and its values read as a reader of an empty
// store gets them: their defaults. A store that is there is read as it is.
// A Reader has no way to write: writes go through WriteValue (write.h), after
// the Reader has ended.
class Reader {
public:
    explicit Reader(const Location& where);
    ~Reader();
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;

    Reading Read(const Setting& s) const { return s.read(); }

private:
    bool keptUnmade_ = false;
    bool hadFolder_ = false;
    std::string folder_;
};

}  // namespace tavixcfg
