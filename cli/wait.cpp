#include "wait.h"

#include "exit_status.h"
#include "output.h"
#include "site/messages/one_time_code.h"
#include "site/text/escape.h"

#include <algorithm>
#include <map>
#include <ostream>
#include <string_view>

namespace cli {
namespace {

// How much sooner than its limit a read may end and still be one that the limit cut short.
constexpr std::chrono::milliseconds cut_short_slack{2};

std::string seconds_text(std::chrono::steady_clock::duration duration) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(duration).count();
    std::string text = std::to_string(ms / 1000);
    if (ms % 1000 != 0) {
        std::string fraction = std::to_string(1000 + ms % 1000).substr(1);
        fraction.erase(fraction.find_last_not_of('0') + 1);
        text += "." + fraction;
    }
    return text + " s";
}

// The messages that a wait has seen, by content alone: the time shown may be relative ("1分钟前")
// or change its format from one read to the next.
class KnownMessages {
public:
    // Takes the messages of a read as seen: each content with the most copies of it on one page.
    void add(const std::vector<site::MessageEntry> &messages) {
        std::map<std::string_view, int> on_page;
        for (const site::MessageEntry &message : messages)
            ++on_page[message.content];
        for (const auto &[content, count] : on_page) {
            int &known = counts_[std::string(content)];
            known = std::max(known, count);
        }
    }

    // The new messages of `messages`, in their order: each whose content was never seen, and each
    // further copy of a seen content that stands above every message seen before. The seen
    // copies are counted off from the bottom of the page, where the older messages stand, so
    // that moving, leaving and coming back never make an old message new.
    std::vector<site::MessageEntry> unknown(const std::vector<site::MessageEntry> &messages) const {
        std::map<std::string_view, int> left;
        std::vector<bool> seen(messages.size(), false);
        std::size_t top_seen = messages.size();
        for (std::size_t i = messages.size(); i-- > 0;) {
            const auto known = counts_.find(messages[i].content);
            if (known == counts_.end())
                continue;
            int &copies = left.try_emplace(messages[i].content, known->second).first->second;
            if (copies > 0) {
                --copies;
                seen[i] = true;
                top_seen = i;
            }
        }
        std::vector<site::MessageEntry> found;
        for (std::size_t i = 0; i < messages.size(); ++i)
            if (!seen[i] && (i < top_seen || counts_.count(messages[i].content) == 0))
                found.push_back(messages[i]);
        return found;
    }

private:
    std::map<std::string, int> counts_;
};

} // namespace

MessageReader message_reader(const site::Client &client, const std::string &number) {
    return [&client, number](std::chrono::milliseconds limit) {
        return client.within(limit).message_table(number);
    };
}

int wait_for_message(const MessageReader &read, const WaitOptions &options, std::ostream &out,
                     std::ostream &err, const site::Clock &clock) {
    const site::CodeFinder codes(options.code_words);
    const auto deadline = clock.now() + options.timeout;
    const auto time_left = [&clock, deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    };
    const auto timed_out = [&options, &err] {
        err << error_prefix << "no new message within " << seconds_text(options.timeout) << '\n';
        return exit_status::timed_out;
    };
    const std::string again = "; trying again in " + seconds_text(options.interval);

    // Nothing until a page with a message table has been read.
    std::optional<KnownMessages> known;
    for (bool first = true;; first = false) {
        if (!first) {
            const auto now = clock.now();
            if (now >= deadline)
                break;
            if (now + options.interval > deadline) {
                clock.sleep(deadline - now);
                break;
            }
            clock.sleep(options.interval);
        }
        const std::chrono::milliseconds limit =
            first && options.timeout.count() == 0 ? std::chrono::milliseconds::max() : time_left();
        if (!first && limit.count() <= 0)
            break;

        std::optional<std::vector<site::MessageEntry>> messages;
        const auto started = clock.now();
        try {
            messages = read(limit);
        } catch (const std::exception &error) {
            // libcurl counts its time-out in whole milliseconds and may give up one early.
            const bool cut_short =
                options.timeout.count() > 0 &&
                (time_left().count() <= 0 || clock.now() - started >= limit - cut_short_slack);
            if (first && !cut_short) {
                err << error_prefix << error.what() << '\n';
                return exit_status::site_failed;
            }
            if (cut_short)
                break;
            err << error_prefix << error.what() << again << std::endl;
            continue;
        }
        if (!messages) {
            err << error_prefix << "the number's page holds no message table"
                << (time_left().count() > 0 ? again : std::string()) << std::endl;
            continue;
        }
        if (!known) {
            known.emplace();
            known->add(*messages);
            err << error_prefix << messages->size()
                << (messages->size() == 1 ? " message" : " messages")
                << " on the page; waiting up to " << seconds_text(options.timeout)
                << " for a new one, reading every " << seconds_text(options.interval) << std::endl;
            continue;
        }
        for (const site::MessageEntry &message : known->unknown(*messages)) {
            const std::optional<std::string> code = codes.find(message.content);
            if (options.code && !code) {
                err << error_prefix
                    << "a new message holds no code: " << site::escaped(message.content)
                    << std::endl;
                continue;
            }
            if (options.format == Format::json) {
                write_message_json(out, message, codes);
            } else {
                if (options.code)
                    out << *code;
                else
                    site::write_escaped(out, message.content);
                out << '\n';
            }
            return exit_status::done;
        }
        known->add(*messages);
    }
    return timed_out();
}

} // namespace cli
