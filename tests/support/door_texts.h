// The door's lines that tests wait for and count, as the door writes them.
#pragma once

#include <string>

namespace testing_support {

inline const std::string kAnswerPrompt = "Enter Answer: [1,2,3,4,<Q>uit to BRAMWELT]? ";
inline const std::string kAnsiQuestion = "Do you want ANSI/GRAPHICS? [y/n] ";
inline const std::string kEnterPrompt = "Press your ENTER key to continue ";
inline const std::string kThanks = "Thank you for playing Orvandiq!";
inline const std::string kReturning = "Returning to BRAMWELT.  Please stand by...";

}  // namespace testing_support
