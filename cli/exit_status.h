/*
 * Gives each kind of outcome its own process status, with zero for success.
 */
#pragma once

// kelmora-cli's exit statuses.
namespace cli::exit_status {
inline constexpr int done = 0;
inline constexpr int timed_out = 1;
inline constexpr int bad_usage = 2;
inline constexpr int site_failed = 3;
inline constexpr int layout_changed = 4;
} // namespace cli::exit_status
