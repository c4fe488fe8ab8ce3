// The kelmora program refuses bad settings at start-up, promptly, with no window and no request.

#include "refused_settings.h"

namespace {

class StartUp : public testsite::RefusedSettings {
protected:
    StartUp() : RefusedSettings(KELMORA_PATH, {}, "kelmora: ") {}
};

TEST_F(StartUp, BadCaFilesAreRefused) {
    expect_bad_ca_files_refused();
}

TEST_F(StartUp, ASiteWithALineBreakIsQuotedOnOneLine) {
    expect_line_break_quoted();
}

} // namespace
