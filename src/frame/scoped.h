// The library holds what an export acquires in the project's scope objects.
#pragma once

#include "../common/unique_resource.h"

namespace tavixconfig {

using tavix::UniqueHandle;
using tavix::UniqueModule;

}  // namespace tavixconfig
