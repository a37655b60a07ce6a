/*
 * Plays the load on the master side of a pseudo-terminal. run waits in ppoll, feeds incoming bytes
 * to a RequestReader that assembles whole frames and drops a partial frame once its deadline
 * passes, and passes each frame to handle. handle checks the frame, advances the battery by the
 * real time since the last request, scaled by timeScale, and either answers a status request or
 * applies a control mode. answerStatus asks the ReplyPlanner whether and how to answer: in pieces
 * with pauses, and possibly closing the line afterwards. Plug and unplug requests arrive as flags
 * in SimSignals and are acted on at the top of each pass.
 */
#include "LoadSimulator.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace loadsim {

namespace {

// The stamp is steady-clock seconds with six decimals, so it only compares with other stamps from
// the same run.
void LogFrame(const char* what, const std::uint8_t* data, std::size_t size, bool stamped) {
    // Taken first: what the printing costs is not the frame's.
    const double at =
        std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    std::fprintf(stderr, "drenavo-loadsim: %s:", what);
    for (std::size_t i = 0; i < size; ++i)
        std::fprintf(stderr, " %02X", data[i]);
    if (stamped) std::fprintf(stderr, " at %.6f", at);
    std::fprintf(stderr, "\n");
}

} // namespace

LoadSimulator::LoadSimulator(const SimOptions& options, Pty& pty, PlugHooks hooks)
    : options_(options), pty_(pty), hooks_(std::move(hooks)), reader_(options.gapMs),
      planner_(options.faults, options.seed), start_(std::chrono::steady_clock::now()),
      lastAdvance_(start_) {}

// Milliseconds since construction; the reader's deadlines use this same base, which is why feed
// and expire are given it.
std::int64_t LoadSimulator::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start_)
        .count();
}

// Runs only for valid requests, so the time between them is credited in one step at the next one:
// 2 s of real time at timeScale 60 draws 120 s of 1000 mA, about 33.3 mAh.
void LoadSimulator::advanceClock() {
    const auto now = std::chrono::steady_clock::now();
    const double seconds = std::chrono::duration<double>(now - lastAdvance_).count();
    lastAdvance_ = now;
    battery_ = Advance(battery_, options_.battery, seconds * options_.timeScale);
}

// The flags are cleared before acting, and unplug is handled before plug, so both set in one pass
// give a fresh pty. The reader is reset so that bytes from the old line never join bytes on the
// new one. Returns false only when reopening fails or the plugged hook refuses.
bool LoadSimulator::replug(SimSignals* signals) {
    if (signals->unplug != 0) {
        signals->unplug = 0;
        if (pty_.master() >= 0) {
            const std::string device = pty_.slavePath();
            pty_.close();
            reader_ = RequestReader(options_.gapMs);
            if (hooks_.unplugged) hooks_.unplugged(device);
            if (options_.verbose)
                std::fprintf(stderr, "drenavo-loadsim: unplugged %s\n", device.c_str());
        }
    }
    if (signals->plug != 0) {
        signals->plug = 0;
        if (pty_.master() < 0) {
            std::string error;
            if (!pty_.open(&error)) {
                std::fprintf(stderr, "drenavo-loadsim: %s\n", error.c_str());
                return false;
            }
            if (hooks_.plugged && !hooks_.plugged(pty_.slavePath())) return false;
            if (options_.verbose)
                std::fprintf(stderr, "drenavo-loadsim: plugged in as %s\n",
                             pty_.slavePath().c_str());
        }
    }
    return true;
}

int LoadSimulator::run(const sigset_t* waitMask, SimSignals* signals) {
    std::uint8_t buffer[512];
    while (signals->stop == 0 && !closeLine_) {
        if (!replug(signals)) return 1;
        if (pty_.master() < 0) {
            ::ppoll(nullptr, 0, nullptr, waitMask); // unplugged: until a signal
            continue;
        }
        timespec timeout{};
        const timespec* wait = nullptr;
        // A negative deadline means no partial frame is pending, so the wait has no timeout.
        // Otherwise it runs to the deadline, clamped at zero once that has passed: 1250 ms becomes
        // 1 s and 250000000 ns.
        if (const std::int64_t deadline = reader_.deadline(); deadline >= 0) {
            const std::int64_t ms = std::max<std::int64_t>(0, deadline - nowMs());
            timeout.tv_sec = ms / 1000;
            timeout.tv_nsec = (ms % 1000) * 1000000;
            wait = &timeout;
        }
        pollfd pfd{pty_.master(), POLLIN, 0};
        // ppoll puts waitMask in place only for the wait, so signals get through while the loop
        // sleeps, and EINTR sends it back to check the flags.
        const int ready = ::ppoll(&pfd, 1, wait, waitMask);
        if (ready < 0) {
            if (errno == EINTR) continue;
            std::perror("drenavo-loadsim: ppoll");
            return 1;
        }
        // On a timeout the partial frame is dropped. A hang-up or error with no input waiting ends
        // the run, while input that arrives with a hang-up is still read first.
        if (ready == 0 || (pfd.revents & POLLIN) == 0) {
            if (const std::size_t dropped = reader_.expire(nowMs());
                dropped > 0 && options_.verbose)
                std::fprintf(stderr, "drenavo-loadsim: dropped %zu bytes of a partial frame\n",
                             dropped);
            if ((pfd.revents & (POLLHUP | POLLERR)) != 0) {
                std::fprintf(stderr, "drenavo-loadsim: the line hung up\n");
                return 1;
            }
            continue;
        }
        const ssize_t n = ::read(pty_.master(), buffer, sizeof buffer);
        if (n <= 0) {
            // A read of 0 bytes is end of file and ends the run like an error.
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            std::fprintf(stderr, "drenavo-loadsim: read: %s\n",
                         n == 0 ? "end of file" : std::strerror(errno));
            return 1;
        }
        std::size_t discarded = 0;
        const auto frames =
            reader_.feed(std::span(buffer, static_cast<std::size_t>(n)), nowMs(), &discarded);
        if (discarded > 0 && options_.verbose)
            std::fprintf(stderr, "drenavo-loadsim: skipped %zu bytes outside a frame\n", discarded);
        for (const Frame& f : frames) {
            handle(f);
            // Once a reply has asked for the line to close, any other frames from the same read
            // are left unhandled.
            if (closeLine_) break;
        }
    }
    if (closeLine_) {
        lingerUntilRead();
        if (options_.verbose) std::fprintf(stderr, "drenavo-loadsim: closing the line\n");
        pty_.close();
    }
    return 0;
}

void LoadSimulator::handle(const Frame& frame) {
    if (options_.verbose) LogFrame("rx", frame.data(), frame.size(), options_.stamped);
    // A frame that fails ParseRequest does not advance the clock either.
    const std::optional<Request> request = ParseRequest(frame);
    if (!request) {
        if (options_.verbose) std::fprintf(stderr, "drenavo-loadsim: ignored: bad frame\n");
        return;
    }
    // Advanced first, so a reading, or a mode change and its cutoff check, sees the charge drawn
    // up to now.
    advanceClock();
    switch (request->command) {
    case kStatusRequest:
        answerStatus();
        break;
    case kControlCommand:
        battery_ = ApplyMode(battery_, request->mode, options_.battery);
        if (options_.verbose)
            std::fprintf(stderr, "drenavo-loadsim: mode %d: %s control, input %s%s\n",
                         request->mode, battery_.pcControl ? "PC" : "panel",
                         battery_.inputOn ? "on" : "off", battery_.cutOff ? " (cut off)" : "");
        break;
    default:
        if (options_.verbose)
            std::fprintf(stderr, "drenavo-loadsim: ignored: command %02X\n", request->command);
        break;
    }
}

void LoadSimulator::answerStatus() {
    // No plan means this request gets no reply at all.
    const std::optional<ReplyPlan> plan = planner_.plan();
    if (!plan) {
        if (options_.verbose)
            std::fprintf(stderr, "drenavo-loadsim: request %d left unanswered\n",
                         planner_.requests());
        return;
    }
    Reading reading;
    // Numbered readings come first, then fixed values, and only then the battery model.
    if (options_.numbered) {
        reading = NumberedReading(plan->replyNumber);
    } else if (!options_.values.empty()) {
        // Reply numbers count from 1, and the last value repeats once the list runs out: with
        // three values, reply 5 gets values[2].
        const std::size_t i =
            std::min<std::size_t>(plan->replyNumber - 1, options_.values.size() - 1);
        reading = options_.values[i];
    } else {
        reading = Measure(battery_, options_.battery);
    }
    const std::vector<std::uint8_t> bytes = ReplyPlanner::Render(BuildStatusReply(reading), *plan);
    if (options_.verbose) {
        LogFrame("tx", bytes.data(), bytes.size(), false);
        std::fprintf(stderr, "drenavo-loadsim: reply %d in %zu piece(s):", plan->replyNumber,
                     plan->pieces.size());
        for (std::size_t piece : plan->pieces)
            std::fprintf(stderr, " %zu", piece);
        std::fprintf(stderr, "\n");
    }
    // With a baud rate the reply is paced by character time; without one, the pieces are written
    // at once, separated only by the plan's pauses.
    if (options_.baud > 0) {
        writeAtLineSpeed(bytes, *plan);
        closeLine_ = plan->closeAfter;
        return;
    }
    std::size_t at = 0;
    for (std::size_t k = 0; k < plan->pieces.size(); ++k) {
        // pausesMs[k - 1] is the pause before piece k, so the first piece goes out without one.
        if (k > 0 && plan->pausesMs[k - 1] > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(plan->pausesMs[k - 1]));
        // A failed write abandons the rest of the reply, but closeAfter still applies.
        if (!writeAll(bytes.data() + at, plan->pieces[k])) break;
        at += plan->pieces[k];
    }
    closeLine_ = plan->closeAfter;
}

// Loops over partial writes. Returns false on a write error, on a write of 0 bytes, or when no
// room opens up within 200 ms.
bool LoadSimulator::writeAll(const std::uint8_t* data, std::size_t size) {
    while (size > 0) {
        const ssize_t n = ::write(pty_.master(), data, size);
        if (n > 0) {
            data += n;
            size -= static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The client is not reading and its input is full: wait a little, then give up.
            pollfd pfd{pty_.master(), POLLOUT, 0};
            if (::poll(&pfd, 1, 200) > 0) continue;
        }
        if (options_.verbose) std::fprintf(stderr, "drenavo-loadsim: reply not written\n");
        return false;
    }
    return true;
}

void LoadSimulator::writeAtLineSpeed(const std::vector<std::uint8_t>& bytes,
                                     const ReplyPlan& plan) {
    using namespace std::chrono;
    // Ten bit times per character: at 9600 baud one is about 1.04 ms, and a 26-byte frame about 27
    // ms.
    const auto charTime =
        duration_cast<steady_clock::duration>(duration<double>(10.0 / options_.baud));
    // The request was written at once on the pty; on a line its last byte comes a frame's line
    // time after its first, and after any request still on the line before it.
    const auto now = steady_clock::now();
    // requestLineFree_ keeps requests that come close together in a queue, each finishing a
    // frame's time after the one before it.
    const auto requestEnd = std::max(now, requestLineFree_) + charTime * kFrameSize;
    requestLineFree_ = requestEnd;
    std::this_thread::sleep_until(requestEnd);
    const auto start = steady_clock::now();
    // When each byte is in at the far end: a character time after the one before, and the
    // plan's pause before each piece after the first; with --chunk-ms, handed over at the next
    // chunk's end.
    std::vector<steady_clock::time_point> due(bytes.size());
    auto t = start;
    std::size_t piece = 0, pieceEnd = plan.pieces.empty() ? bytes.size() : plan.pieces[0];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        // On reaching the end of a piece, the pause before the next piece is added before that
        // piece's first byte.
        if (i == pieceEnd && piece + 1 < plan.pieces.size()) {
            t += milliseconds(plan.pausesMs[piece]);
            pieceEnd += plan.pieces[++piece];
        }
        t += charTime;
        due[i] = t;
        if (options_.chunkMs > 0) {
            const auto chunk = milliseconds(options_.chunkMs);
            // Rounds up to a chunk boundary: with 10 ms chunks, 12.5 ms becomes 20 ms. Subtracting
            // one tick keeps an exact 10 ms at 10 ms.
            due[i] = start + chunk * ((t - start + chunk - steady_clock::duration(1)) / chunk);
        }
    }
    // Bytes due at the same moment go out in a single write, so a whole chunk arrives at once.
    for (std::size_t from = 0; from < bytes.size();) {
        std::size_t to = from + 1;
        while (to < bytes.size() && due[to] == due[from])
            ++to;
        std::this_thread::sleep_until(due[from]);
        if (!writeAll(bytes.data() + from, to - from)) return;
        from = to;
    }
}

// Waits 50 ms, then checks every 5 ms while the slave still has unread input, for at most 1 s from
// the start.
void LoadSimulator::lingerUntilRead() {
    // Closing the master hangs the line up and discards input the client has not read yet:
    // give it a moment to take the last reply first.
    using namespace std::chrono;
    const auto start = steady_clock::now();
    std::this_thread::sleep_for(milliseconds(50));
    while (pty_.unreadBySlave() > 0 && steady_clock::now() - start < seconds(1))
        std::this_thread::sleep_for(milliseconds(5));
}

} // namespace loadsim
