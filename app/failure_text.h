#pragma once

#include <QString>

#include <exception>

// What the window tells its user about a failure, in Simplified Chinese, before the error's own
// line: the kind of failure, in a user's words.

// One sentence for a failed collection or message reading: the site cannot be reached, did not
// answer in time, has a certificate that is not trusted (and why), answered with an HTTP error,
// sent a page that Kelmora does not read, or one too large.
QString failure_sentence(const std::exception &error);

// For a setting refused at start-up: which setting, what is wrong and how to mend it.
QString setting_sentence(const std::exception &error);
