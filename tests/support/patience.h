// How long a test waits in real time for something that takes milliseconds
// on an idle machine: long enough that a machine busy with other builds never
// fails a test that is right, short enough that a real hang still ends.
#pragma once

namespace testing_support {

inline constexpr int kPatienceMs = 60'000;

}  // namespace testing_support
