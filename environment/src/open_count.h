// How many EnvOpen calls of this process are not yet undone. The store is
// open while the count is above zero.
#pragma once

namespace tavix::environment {

void CountOpen();
// False when there was no open to undo.
bool CountClose();
bool IsOpen();

}  // namespace tavix::environment
