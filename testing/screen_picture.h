// A screen as a picture: the text of rows 0..23 and a map of their
// attributes, one character a cell, compared whole against a fixture kept
// beside the test. A wrong column or colour anywhere shows in the diff.
//
// A fixture file (testdata/NAME.screen beside the code) reads:
//
//   text
//   |【初期環境設定】────...|     24 rows, each between bars, as UTF-8
//   attr
//   |BBBBBBBBBBBBBBBB...|          24 rows of 80 map characters
//
// Map characters: '.' 225 white, 'G' 129 green, 'B' 161 light blue,
// 'Y' 193 yellow, 'b' 33 blue, 'r' 65 red, 'p' 97 purple, 'S' 197 selected,
// 'R' 165 set, 'P' 101 running, 'E' 133 edit cursor. Any other attribute
// is written as a digit or letter declared in a legend line after the map,
// "legend X=0xC9", which the fixture names and the comparison checks.
// Lines beginning with '#' are comments.
#ifndef KANATUNE_TESTING_SCREEN_PICTURE_H_
#define KANATUNE_TESTING_SCREEN_PICTURE_H_

#include <gtest/gtest.h>

#include <string>

// The picture of rows 0..23 as it stands, in the fixture format (with a
// legend for every attribute outside the fixed map characters).
std::string screen_picture();

// Compares the screen with the fixture `name` (a path relative to the
// source tree, such as "editing/testdata/modes_open.screen"). With
// KANATUNE_WRITE_PICTURES=1 in the environment a missing or different
// fixture is written instead, for a human to check against the layout.
::testing::AssertionResult screen_matches(const std::string& name);

#endif  // KANATUNE_TESTING_SCREEN_PICTURE_H_
