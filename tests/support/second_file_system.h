// Tests of a move between two file systems (a copy, not a rename) need two directories on
// different ones; where this machine has none, such a test is skipped, visibly, with the reason.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "tests/support/scratch_dir.h"

// Skips the running test (from its body or its fixture's SetUp) unless the directories `a` and
// `b` lie on different file systems; the reason appears in the test's output and in ctest's.
#define FERROW_SKIP_WITHOUT_SECOND_FILE_SYSTEM(a, b)                                    \
  do {                                                                                  \
    const std::string ferrowWhyNot = ::ferrow::testing::whyNotTwoFileSystems((a), (b)); \
    if (!ferrowWhyNot.empty()) GTEST_SKIP() << ferrowWhyNot;                            \
  } while (false)
