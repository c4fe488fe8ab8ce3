// kelmora-bench-instructions WORK PAGE ITERATIONS: runs one piece of the parse benchmarks'
// work, "reading" (Kelmora's parse and reading), "parser" (libxml2's tree parser alone) or
// "preparation" (the page's text made ready for the parse, prepare_page_text), on
// one of their pages, ITERATIONS times inside kelmora_measured_work, for callgrind to count
// (valgrind --tool=callgrind --toggle-collect=kelmora_measured_work kelmora-bench-instructions
// reading ListPage10 20). Instructions do not swing with the machine's load as times do.

#include "parse_work.h"
#include "site/text/page_text.h"

#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

// Apart from main and not inlined, so that callgrind counts it and nothing else. The preparation
// is given each iteration's own copy of the body, made before, to take as Kelmora's client gives
// it the body that it fetched.
extern "C" __attribute__((noinline)) bool
kelmora_measured_work(const char *work, parsework::Page page, const std::string &body,
                      std::vector<std::string> &bodies, int iterations) {
    if (std::strcmp(work, "preparation") == 0) {
        for (std::string &copy : bodies)
            if (site::prepare_page_text(std::move(copy), parsework::utf8_type).text.size() !=
                body.size())
                return false;
        return true;
    }
    const std::size_t expected = std::strcmp(work, "reading") == 0 ? parsework::entries(page) : 0;
    for (int i = 0; i < iterations; ++i) {
        if (std::strcmp(work, "reading") == 0 ? parsework::read(page, body) != expected
                                              : !parsework::parse_alone(body))
            return false;
    }
    return true;
}

int main(int argc, char *argv[]) {
    const bool known_work =
        argc == 4 && (std::strcmp(argv[1], "reading") == 0 || std::strcmp(argv[1], "parser") == 0 ||
                      std::strcmp(argv[1], "preparation") == 0);
    const parsework::PageInfo *page = nullptr;
    for (const parsework::PageInfo &info : parsework::pages)
        if (argc == 4 && std::strcmp(argv[2], info.name) == 0)
            page = &info;
    const int iterations = argc == 4 ? std::atoi(argv[3]) : 0;
    if (!known_work || !page || iterations <= 0) {
        std::cerr << "usage: kelmora-bench-instructions reading|parser|preparation "
                     "ListPage10|ListPageAtTheCap|MessagePage25 ITERATIONS\n";
        return 2;
    }
    const std::string body = parsework::body(page->page);
    std::cout << "bytes " << body.size() << "\n";
    std::vector<std::string> bodies;
    if (std::strcmp(argv[1], "preparation") == 0)
        bodies.assign(static_cast<std::size_t>(iterations), body);
    try {
        if (!kelmora_measured_work(argv[1], page->page, body, bodies, iterations)) {
            std::cerr << "kelmora-bench-instructions: the page did not give all its entries\n";
            return 1;
        }
    } catch (const std::exception &error) {
        std::cerr << "kelmora-bench-instructions: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
