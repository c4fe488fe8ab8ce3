#include "commands.h"

#include "check.h"
#include "output.h"
#include "site/error.h"
#include "site/escape.h"
#include "site/one_time_code.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <ostream>
#include <string_view>
#include <thread>
#include <utility>

namespace cli {
namespace {

const char *const prefix = "kelmora-cli: ";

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

WaitClock WaitClock::real() {
    return {[] { return std::chrono::steady_clock::now(); },
            [](std::chrono::steady_clock::duration duration) {
                std::this_thread::sleep_for(duration);
            }};
}

site::Client site_client(site::Settings settings) {
    settings.options.refuse_error_status = true;
    return site::Client(std::move(settings)).keeping_connections();
}

MessageReader message_reader(const site::Client &client, const std::string &number) {
    return [&client, number](std::chrono::milliseconds limit) {
        return client.within(limit).message_table(number);
    };
}

int list_numbers(const site::Client &client, Format format, std::ostream &out, std::ostream &err) {
    std::vector<site::Listing> listings;
    try {
        client.collect_list_pages([&listings, &err](const std::string &url, site::ListPage page) {
            if (!page.counts.aligned())
                err << prefix << "warning: " << url << " lists " << page.counts.numbers
                    << " numbers, " << page.counts.statuses << " statuses, " << page.counts.links
                    << " links and " << page.counts.countries
                    << " countries; its listings may be paired with the wrong status or country"
                    << std::endl;
            listings.insert(listings.end(), std::make_move_iterator(page.listings.begin()),
                            std::make_move_iterator(page.listings.end()));
        });
    } catch (const std::exception &error) {
        write_listings(out, listings, format);
        out.flush();
        err << prefix << error.what() << '\n';
        return exit_status::site_failed;
    }
    write_listings(out, listings, format);
    return exit_status::done;
}

int list_messages(const site::Client &client, const std::string &number, Format format,
                  std::ostream &out, std::ostream &err,
                  const std::vector<std::string> &code_words) {
    std::vector<site::MessageEntry> messages;
    try {
        messages = client.messages(number);
    } catch (const std::exception &error) {
        err << prefix << error.what() << '\n';
        return exit_status::site_failed;
    }
    write_messages(out, messages, format, site::CodeFinder(code_words));
    return exit_status::done;
}

int wait_for_message(const MessageReader &read, const WaitOptions &options, std::ostream &out,
                     std::ostream &err, const WaitClock &clock) {
    const site::CodeFinder codes(options.code_words);
    const auto deadline = clock.now() + options.timeout;
    const auto time_left = [&clock, deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    };
    const auto timed_out = [&options, &err] {
        err << prefix << "no new message within " << seconds_text(options.timeout) << '\n';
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
                err << prefix << error.what() << '\n';
                return exit_status::site_failed;
            }
            if (cut_short)
                break;
            err << prefix << error.what() << again << std::endl;
            continue;
        }
        if (!messages) {
            err << prefix << "the number's page holds no message table"
                << (time_left().count() > 0 ? again : std::string()) << std::endl;
            continue;
        }
        if (!known) {
            known.emplace();
            known->add(*messages);
            err << prefix << messages->size() << (messages->size() == 1 ? " message" : " messages")
                << " on the page; waiting up to " << seconds_text(options.timeout)
                << " for a new one, reading every " << seconds_text(options.interval) << std::endl;
            continue;
        }
        for (const site::MessageEntry &message : known->unknown(*messages)) {
            const std::optional<std::string> code = codes.find(message.content);
            if (options.code && !code) {
                err << prefix << "a new message holds no code: " << site::escaped(message.content)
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

namespace {

int run_command(const site::Client &client, const Arguments &arguments, std::ostream &out,
                std::ostream &err) {
    switch (arguments.command) {
    case Arguments::Command::numbers:
        return list_numbers(client, arguments.format, out, err);
    case Arguments::Command::messages:
        return list_messages(client, arguments.number, arguments.format, out, err,
                             arguments.code_words);
    case Arguments::Command::wait: {
        WaitOptions options = arguments.wait;
        options.format = arguments.format;
        options.code_words = arguments.code_words;
        return wait_for_message(message_reader(client, arguments.number), options, out, err);
    }
    case Arguments::Command::check:
        return check_site(client, arguments.format, out, err);
    case Arguments::Command::help:
    case Arguments::Command::version:
    case Arguments::Command::profile:
        break;
    }
    return exit_status::done;
}

} // namespace

int run(const std::vector<std::string> &args, std::ostream &out, std::ostream &err) {
    int status = exit_status::done;
    try {
        const Arguments arguments = parse_arguments(args);
        if (arguments.command == Arguments::Command::help) {
            out << usage_text();
        } else if (arguments.command == Arguments::Command::version) {
            out << version_text();
        } else if (arguments.command == Arguments::Command::profile) {
            out << site::profile_json(site::builtin_profile());
        } else {
            const site::Client client = site_client(site::settings_from_environment());
            status = run_command(client, arguments, out, err);
        }
    } catch (const UsageError &error) {
        err << prefix << error.what() << "\nTry 'kelmora-cli --help'.\n";
        return exit_status::bad_usage;
    } catch (const site::Error &error) {
        // Requests report their failures themselves: what is left is a setting.
        err << prefix << error.what() << '\n';
        return exit_status::bad_usage;
    }
    if (!out.flush()) {
        err << prefix << "cannot write the output\n";
        return exit_status::site_failed;
    }
    return status;
}

} // namespace cli
