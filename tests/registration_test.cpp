// SPDX-License-Identifier: Apache-2.0
// Registration: what the host's contents registration receives, read at the
// byte offsets at which the host reads it.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "deleteeventdest.h"
#include "fakehost.h"
#include "module/registration.h"

namespace {

template <typename T>
T at(const void *record, std::size_t offset) {
  T value;
  std::memcpy(&value, static_cast<const char *>(record) + offset, sizeof value);
  return value;
}

// The name, then NUL bytes up to the field's width.
void expectPaddedName(const void *field, std::size_t width) {
  const char *bytes = static_cast<const char *>(field);
  EXPECT_STREQ(bytes, "deleteeventdest");
  for (std::size_t i = std::strlen("deleteeventdest"); i < width; ++i) {
    EXPECT_EQ(bytes[i], '\0') << "byte " << i;
  }
}

TEST(Registration, HandsTheModuleRecordToTheHost) {
  fakehost::reset();
  cnt1entd();
  cnt1entd();
  const auto &records = fakehost::registrations();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], records[1]) << "every call registers the same record";
  EXPECT_EQ(fakehost::registrationReserved(), (std::vector<void *>{nullptr, nullptr}));

  const void *module = records[0];
  expectPaddedName(module, 256);
  EXPECT_EQ(at<const void *>(module, 256), static_cast<const void *>(CNT1_entryList));
  EXPECT_EQ(at<std::uint64_t>(module, 264), 1u);

  expectPaddedName(CNT1_entryList, 40);
  EXPECT_EQ(at<CommandEntryFunction>(CNT1_entryList, 40), &deleteeventdest);
}

}  // namespace
