// kelmora-sample-site: serves the sample receive-SMS site over HTTPS, for trying Kelmora out
// without the real site.

#include "sample_content.h"

#include <httplib.h>

#include <pthread.h>
#include <sys/socket.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>

namespace {

const char *const html_type = "text/html; charset=utf-8";

int usage(const std::string &problem) {
    std::cerr << "kelmora-sample-site: " << problem << "\n"
              << "usage: kelmora-sample-site --port P --cert FILE --key FILE [--host 127.0.0.1]\n"
                 "                          [--moved]\n"
                 "--moved: the list pages' old paths show a notice that the site moved, as a\n"
                 "site that was redesigned would; the new pages are served either way\n";
    return 2;
}

bool parse_port(const std::string &text, int &port) {
    if (text.empty() || text.size() > 5 ||
        text.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    port = std::stoi(text);
    return port <= 65535;
}

} // namespace

int main(int argc, char **argv) {
    std::string host = "127.0.0.1";
    std::string cert;
    std::string key;
    std::string port_text;
    bool moved = false;
    for (int i = 1; i < argc; ++i) {
        const std::string option = argv[i];
        std::string *value = nullptr;
        if (option == "--moved") {
            moved = true;
            continue;
        }
        if (option == "--port") {
            value = &port_text;
        } else if (option == "--cert") {
            value = &cert;
        } else if (option == "--key") {
            value = &key;
        } else if (option == "--host") {
            value = &host;
        } else {
            return usage("unknown argument " + option);
        }
        if (i + 1 == argc) {
            return usage("missing value after " + option);
        }
        *value = argv[++i];
    }
    int port = 0;
    if (port_text.empty() || cert.empty() || key.empty()) {
        return usage("--port, --cert and --key are required");
    }
    if (!parse_port(port_text, port)) {
        return usage("bad port " + port_text);
    }

    // Handled by sigwait below; blocked before any thread starts, so every thread inherits it.
    sigset_t stop_signals;
    sigemptyset(&stop_signals);
    sigaddset(&stop_signals, SIGINT);
    sigaddset(&stop_signals, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

    httplib::SSLServer server(cert.c_str(), key.c_str());
    if (!server.is_valid()) {
        std::cerr << "kelmora-sample-site: cannot load certificate " << cert << " with key " << key
                  << "\n";
        return 1;
    }
    server.Get(R"(/dl/(\d{1,9})\.html)", [moved](const httplib::Request &request,
                                                 httplib::Response &response) {
        response.set_content(moved ? sample::moved_page_html()
                                   : sample::list_page_html(std::stoi(request.matches[1].str())),
                             html_type);
    });
    // The redesigned site's pages (sample::other_list_page_html), for trying a site profile.
    server.Get("/numbers", [](const httplib::Request &request, httplib::Response &response) {
        const std::string page = request.get_param_value("page");
        if (page.empty() || page.size() > 9 ||
            page.find_first_not_of("0123456789") != std::string::npos) {
            response.status = 404;
            return;
        }
        response.set_content(sample::other_list_page_html(std::stoi(page)), html_type);
    });
    server.Get(R"(/sms/(.+))", [](const httplib::Request &request, httplib::Response &response) {
        response.set_content(sample::other_message_page_html(request.matches[1].str()), html_type);
    });
    // httplib matches on the percent-decoded path.
    server.Get(
        R"(/message/(.+)\.html)", [](const httplib::Request &request, httplib::Response &response) {
            response.set_content(sample::message_page_html(request.matches[1].str()), html_type);
        });
    server.set_error_handler([](const httplib::Request &, httplib::Response &response) {
        const std::string title = std::to_string(response.status) +
                                  (response.status == 404 ? " 页面不存在" : " 请求无法处理");
        response.set_content("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                                 title + "</title></head><body><h1>" + title +
                                 "</h1><p><a href=\"/dl/0.html\">返回首页</a></p></body></html>\n",
                             html_type);
    });

    // httplib writes a response's head and body apart: without this, Nagle's algorithm holds the
    // body back until the client's delayed acknowledgement of the head, up to 40 ms. Accepted
    // connections take it from the listening socket.
    server.set_tcp_nodelay(true);
    // httplib's default adds SO_REUSEPORT, which would let a second server share a busy port.
    server.set_socket_options([](socket_t sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (port == 0) {
        port = server.bind_to_any_port(host);
    } else if (!server.bind_to_port(host, port)) {
        port = -1;
    }
    if (port < 0) {
        std::cerr << "kelmora-sample-site: cannot listen on " << host << " port " << port_text
                  << "\n";
        return 1;
    }

    std::thread listener([&server] { server.listen_after_bind(); });
    std::cerr << "listening on https://localhost:" << port << std::endl;

    int received = 0;
    sigwait(&stop_signals, &received);
    // httplib ignores stop() until its accept loop has started.
    while (!server.is_running()) {
        std::this_thread::yield();
    }
    server.stop();
    listener.join();
    return EXIT_SUCCESS;
}
