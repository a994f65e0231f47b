// The program's common headers and the test framework's, compiled once per test build.
#pragma once

#include "../src/precompiled.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
