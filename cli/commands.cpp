#include "commands.h"

#include "check.h"
#include "output.h"
#include "site/error.h"
#include "site/escape.h"
#include "site/one_time_code.h"

#include <iterator>
#include <map>
#include <ostream>
#include <thread>
#include <utility>

namespace cli {
namespace {

const char *const prefix = "kelmora-cli: ";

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

using MessageKey = std::pair<std::string, std::string>;

class KnownMessages {
public:
    void add(const site::MessageEntry &message) { ++counts_[{message.content, message.time}]; }

    // The messages of `messages` that are not known, in their order. A message shown more
    // often than it is known is new in its extra copies.
    std::vector<site::MessageEntry> unknown(const std::vector<site::MessageEntry> &messages) const {
        std::map<MessageKey, int> left = counts_;
        std::vector<site::MessageEntry> found;
        for (const site::MessageEntry &message : messages) {
            int &count = left[{message.content, message.time}];
            if (count > 0)
                --count;
            else
                found.push_back(message);
        }
        return found;
    }

private:
    std::map<MessageKey, int> counts_;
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
    return site::Client(std::move(settings));
}

MessageReader message_reader(const site::Client &client, const std::string &number) {
    return [&client, number](std::chrono::milliseconds limit) {
        return client.within(limit).messages(number);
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
                  std::ostream &out, std::ostream &err) {
    std::vector<site::MessageEntry> messages;
    try {
        messages = client.messages(number);
    } catch (const std::exception &error) {
        err << prefix << error.what() << '\n';
        return exit_status::site_failed;
    }
    write_messages(out, messages, format);
    return exit_status::done;
}

int wait_for_message(const MessageReader &read, const WaitOptions &options, std::ostream &out,
                     std::ostream &err, const WaitClock &clock) {
    const auto deadline = clock.now() + options.timeout;
    const auto time_left = [&clock, deadline] {
        return std::chrono::duration_cast<std::chrono::milliseconds>(deadline - clock.now());
    };
    const auto timed_out = [&options, &err] {
        err << prefix << "no new message within " << seconds_text(options.timeout) << '\n';
        return exit_status::timed_out;
    };

    KnownMessages known;
    try {
        const std::vector<site::MessageEntry> first =
            read(options.timeout.count() == 0 ? std::chrono::milliseconds::max() : time_left());
        for (const site::MessageEntry &message : first)
            known.add(message);
        err << prefix << first.size() << (first.size() == 1 ? " message" : " messages")
            << " on the page; waiting up to " << seconds_text(options.timeout)
            << " for a new one, reading every " << seconds_text(options.interval) << std::endl;
    } catch (const std::exception &error) {
        if (options.timeout.count() > 0 && time_left().count() <= 0)
            return timed_out();
        err << prefix << error.what() << '\n';
        return exit_status::site_failed;
    }

    for (;;) {
        const auto now = clock.now();
        if (now >= deadline)
            break;
        if (now + options.interval > deadline) {
            clock.sleep(deadline - now);
            break;
        }
        clock.sleep(options.interval);
        const std::chrono::milliseconds limit = time_left();
        if (limit.count() <= 0)
            break;

        std::vector<site::MessageEntry> messages;
        try {
            messages = read(limit);
        } catch (const std::exception &error) {
            if (time_left().count() <= 0)
                break;
            err << prefix << error.what() << "; trying again in " << seconds_text(options.interval)
                << std::endl;
            continue;
        }
        for (const site::MessageEntry &message : known.unknown(messages)) {
            const std::optional<std::string> code = site::find_one_time_code(message.content);
            if (options.code && !code) {
                err << prefix << "a new message holds no code: " << site::escaped(message.content)
                    << std::endl;
                known.add(message);
                continue;
            }
            if (options.format == Format::json)
                write_message_json(out, message);
            else
                out << (options.code ? *code : site::escaped(message.content)) << '\n';
            return exit_status::done;
        }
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
        return list_messages(client, arguments.number, arguments.format, out, err);
    case Arguments::Command::wait: {
        WaitOptions options = arguments.wait;
        options.format = arguments.format;
        return wait_for_message(message_reader(client, arguments.number), options, out, err);
    }
    case Arguments::Command::check:
        return check_site(client, arguments.format, out, err);
    case Arguments::Command::help:
    case Arguments::Command::version:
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
