/*
 * Runs trim and collapseWhitespace over tables of inputs and expected outputs. Each test loops
 * through its table with EXPECT_EQ, which records a mismatch and goes on, so one failing row does
 * not hide the later ones, and the label printed with it tells which row failed.
 */
#include "rz/cl/Text.h"

#include <gtest/gtest.h>

namespace {

const std::string ws = " \t\r\n";

struct TrimCase
{
    const char* label;
    std::string text;
    std::string set;
    std::string expected;
};

TEST(Trim, RemovesSetCharactersAtBothEndsOnly)
{
    // The inner blank of "ab c" must survive, and an empty set must remove nothing.
    const TrimCase cases[] = {
        {"empty text", "", ws, ""},
        {"only set characters", " \t\r\n ", ws, ""},
        {"both ends", " \tab c\r\n", ws, "ab c"},
        {"nothing to trim", "a  b", ws, "a  b"},
        {"empty set", "  a  ", "", "  a  "},
        {"other set", "xxaxbxx", "x", "axb"},
        {"single character kept", "a", ws, "a"},
    };
    for (const TrimCase& c : cases)
        EXPECT_EQ(trim(c.text, c.set), c.expected) << c.label;
}

struct CollapseCase
{
    const char* label;
    std::string text;
    std::string fill;
    std::string set;
    std::string expected;
};

TEST(CollapseWhitespace, ReplacesInnerRunsByTheFill)
{
    // In "  a \t\nb  " the outer runs vanish and the three characters between the letters become
    // one fill.
    const CollapseCase cases[] = {
        {"mixed run between letters", "  a \t\nb  ", " ", ws, "a b"},
        {"empty fill joins", "  a \t\nb  ", "", ws, "ab"},
        {"empty set unchanged", "  a \t\nb  ", " ", "", "  a \t\nb  "},
        {"several runs", "Big\t\tGPU\r\n  Name", " ", ws, "Big GPU Name"},
        {"only blanks", "    ", " ", ws, ""},
        {"empty text", "", " ", ws, ""},
        {"longer fill", "a b  c", "--", ws, "a--b--c"},
        // A fill made of set characters is not collapsed again.
        {"fill from the set", "a\tb\tc", "  ", ws, "a  b  c"},
        {"fill holding a set character", "a\t\tb", "[ ]", ws, "a[ ]b"},
    };
    for (const CollapseCase& c : cases)
        EXPECT_EQ(collapseWhitespace(c.text, c.fill, c.set), c.expected) << c.label;
}

} // namespace
