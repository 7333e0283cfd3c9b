// The Russian form of a noun after a number.
#include "common/russian_count.h"

#include <gtest/gtest.h>

namespace common {
namespace {

// Checks WordsCount at the numbers where the form changes: 1, 21 and 121 share one form, last
// digits 2 to 4 another, while 11, 12, 14, 111 and 112 ignore their last digit and read like 0 and
// 5.
TEST(RussianCount, TheNounTakesTheFormItsNumberAsksFor) {
  const struct {
    std::uint64_t n;
    const char* text;
  } cases[] = {
      {0, "0 слов"},     {1, "1 слово"},       {2, "2 слова"},      {4, "4 слова"},     {5, "5 слов"},
      {11, "11 слов"},   {12, "12 слов"},      {14, "14 слов"},     {21, "21 слово"},   {22, "22 слова"},
      {64, "64 слова"},  {111, "111 слов"},    {112, "112 слов"},   {121, "121 слово"}, {128, "128 слов"},
      {256, "256 слов"}, {1024, "1024 слова"}, {1025, "1025 слов"},
  };
  for (const auto& c : cases) EXPECT_EQ(WordsCount(c.n), c.text) << c.n;
}

}  // namespace
}  // namespace common
