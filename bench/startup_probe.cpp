// Preloaded by kelmora-bench-startup into the program it measures, and into nothing else.
//
// When the program constructs its QApplication, Qt runs the start-up function registered here,
// which watches the application's events. At the first expose of a window it lets the event
// loop finish that round (the window is painted), then writes the time since the harness spawned
// the process and the peak resident memory to the harness's pipe, and quits the program.
// Nothing in Qt or in the program is replaced: the same binary runs as it would for a user.

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <unistd.h>

namespace {

long long now_ns() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<long long>(now.tv_sec) * 1'000'000'000LL + now.tv_nsec;
}

// VmHWM of /proc/self/status: the peak resident set, in KiB.
long long peak_rss_kib() {
    FILE *status = std::fopen("/proc/self/status", "r");
    if (!status)
        return -1;
    char line[256];
    long long kib = -1;
    while (std::fgets(line, sizeof line, status))
        if (std::strncmp(line, "VmHWM:", 6) == 0)
            kib = std::atoll(line + 6);
    std::fclose(status);
    return kib;
}

class FirstExpose : public QObject {
public:
    FirstExpose(int fd, long long spawned_ns, QObject *parent)
        : QObject(parent), fd_(fd), spawned_ns_(spawned_ns) {}

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (!seen_ && event->type() == QEvent::Expose && watched->isWindowType()) {
            seen_ = true;
            QTimer::singleShot(0, this, &FirstExpose::report);
        }
        return false;
    }

private:
    void report() {
        const long long elapsed = now_ns() - spawned_ns_;
        const std::string line =
            std::to_string(elapsed) + " " + std::to_string(peak_rss_kib()) + "\n";
        if (write(fd_, line.data(), line.size()) < 0)
            std::perror("kelmora startup probe");
        close(fd_);
        QCoreApplication::exit(0);
    }

    int fd_;
    long long spawned_ns_;
    bool seen_ = false;
};

void watch_for_first_window() {
    const char *fd = std::getenv("KELMORA_STARTUP_PROBE_FD");
    const char *spawned = std::getenv("KELMORA_STARTUP_PROBE_SPAWNED_NS");
    if (!fd || !spawned)
        return;
    QCoreApplication *app = QCoreApplication::instance();
    app->installEventFilter(new FirstExpose(std::atoi(fd), std::atoll(spawned), app));
}

} // namespace

Q_COREAPP_STARTUP_FUNCTION(watch_for_first_window)
