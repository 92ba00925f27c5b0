#!/bin/sh
# Compiler and linker launcher: runs the command line CMake made for the
# project's compiler driver with its win32-thread-model twin instead.
#   win32-thread-model.sh <twin driver> <project driver> <arguments>...
# Both drivers are the same GCC release and take the same flags; only the
# runtime libraries they link differ.
twin=$1
shift 2
exec "$twin" "$@"
