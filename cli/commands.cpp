/*
 * Turns a command line into one exit status. run parses the arguments, answers help, version and
 * profile without a client, and otherwise builds one from the environment for run_command, which
 * picks the command. Results go to `out` and diagnostics to `err`. list_numbers and list_messages
 * do not check their writes: run flushes `out` at the end, and a failed flush replaces the status.
 */
#include "commands.h"

#include "check.h"
#include "output.h"
#include "site/base/error.h"
#include "wait.h"

#include <iterator>
#include <ostream>
#include <utility>

namespace cli {
site::Client site_client(site::Settings settings) {
    // Overrides what the caller's settings say, and has to come before they are moved into the
    // client.
    settings.options.refuse_error_status = true;
    return site::Client(std::move(settings)).keeping_connections();
}

int list_numbers(const site::Client &client, Format format, std::ostream &out, std::ostream &err) {
    // Declared outside the try, so that pages handed over before a failure are still there for the
    // catch block to write.
    std::vector<site::Listing> listings;
    try {
        client.collect_list_pages([&listings, &err](const std::string &url, site::ListPage page) {
            if (!page.counts.aligned())
                err << error_prefix << "warning: " << url << " lists " << page.counts.numbers
                    << " numbers, " << page.counts.statuses << " statuses, " << page.counts.links
                    << " links and " << page.counts.countries
                    << " countries; its listings may be paired with the wrong status or country"
                    << std::endl;
            // The callback owns its page, so the listings can be moved out of it instead of
            // copied.
            listings.insert(listings.end(), std::make_move_iterator(page.listings.begin()),
                            std::make_move_iterator(page.listings.end()));
        });
    } catch (const std::exception &error) {
        // A failure still writes what was gathered, and in JSON it stays a complete array: `[]` if
        // no page came through.
        write_listings(out, listings, format);
        // Flushed first so that, on a shared terminal, the listings stand before the error.
        out.flush();
        err << error_prefix << error.what() << '\n';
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
        // Nothing goes to `out` here, whereas a page without messages gives `[]` in JSON and
        // status 0.
        err << error_prefix << error.what() << '\n';
        return exit_status::site_failed;
    }
    write_messages(out, messages, format, site::CodeFinder(code_words));
    return exit_status::done;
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
        // The arguments are const and keep the format and code words outside the wait options, so
        // a copy is completed here.
        WaitOptions options = arguments.wait;
        options.format = arguments.format;
        options.code_words = arguments.code_words;
        // The reader holds `client` by reference; run keeps the client alive until the wait
        // returns.
        return wait_for_message(message_reader(client, arguments.number), options, out, err);
    }
    case Arguments::Command::check:
        return check_site(client, arguments.format, out, err);
    // run answers these three itself. Naming them instead of using a default lets a compiler warn
    // about a command that has no case.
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
        err << error_prefix << error.what() << "\nTry 'kelmora-cli --help'.\n";
        return exit_status::bad_usage;
    } catch (const site::Error &error) {
        // Requests report their failures themselves: what is left is a setting.
        err << error_prefix << error.what() << '\n';
        return exit_status::bad_usage;
    }
    // Buffered text may fail only when flushed, as on a full disk. The stream also remembers
    // earlier failed writes, so this one test covers both.
    if (!out.flush()) {
        err << error_prefix << "cannot write the output\n";
        return exit_status::site_failed;
    }
    return status;
}

} // namespace cli
