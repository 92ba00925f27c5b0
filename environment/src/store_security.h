// The store's names for the project's security module: who may do what to
// the store's folder and files, and the test found security is put to, live
// in common/object_security.h with the rest of the project's security.
#pragma once

#include "object_security.h"

namespace envstore {

using tavix::Guarded;
using tavix::IsTrustworthy;
using tavix::SecurityFor;
using tavix::SecuritySddl;

}  // namespace envstore
