// SPDX-License-Identifier: GPL-2.0-or-later
// The window with SDL2: the screen file shown scaled without smoothing, at
// most 30 times a second and only when it changed; mouse presses, drags and
// releases written into the touch pipe as the touch screen's records.
#include "sim_window.h"

#include "touch/tsreader.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

constexpr Uint32 FRAME_MS = 33; // at most 30 pictures a second

struct Window {
    std::thread thread;
    std::atomic<bool> stop {false};
    bool running = false;
};

Window window;

// Reads the whole screen file; false when it is shorter than the screen.
bool readScreen(int fd, std::vector<std::uint8_t>& pixels)
{
    std::size_t done = 0;
    while (done < pixels.size()) {
        ssize_t n = pread(fd, pixels.data() + done, pixels.size() - done, static_cast<off_t>(done));
        if (n > 0) {
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

class Viewer {
public:
    Viewer(const WindowSettings& settings) : settings_(settings) {}
    ~Viewer()
    {
        if (texture_ != nullptr) {
            SDL_DestroyTexture(texture_);
        }
        if (renderer_ != nullptr) {
            SDL_DestroyRenderer(renderer_);
        }
        if (sdlWindow_ != nullptr) {
            SDL_DestroyWindow(sdlWindow_);
        }
        if (screenFd_ >= 0) {
            close(screenFd_);
        }
        // No SDL_Quit: the simulator ends right after its window, and SDL_Quit
        // would unload the window system's libraries, leaving what they keep
        // at exit unnamed for the leak checker of the sanitizer build.
    }
    Viewer(const Viewer&) = delete;
    Viewer& operator=(const Viewer&) = delete;

    bool open(std::string& error)
    {
        screenFd_ = ::open(settings_.screenPath.c_str(), O_RDONLY | O_CLOEXEC);
        if (screenFd_ < 0) {
            error = "cannot read the screen " + settings_.screenPath + ": " + std::strerror(errno);
            return false;
        }
        // The simulator takes SIGINT, SIGTERM and SIGHUP itself.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
        if (SDL_Init(SDL_INIT_VIDEO) != 0) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        sdlWindow_ = SDL_CreateWindow("Pelmarindove", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                      settings_.width * settings_.scale, settings_.height * settings_.scale, 0);
        if (sdlWindow_ != nullptr) {
            renderer_ = SDL_CreateRenderer(sdlWindow_, -1, SDL_RENDERER_SOFTWARE);
        }
        if (renderer_ != nullptr) {
            texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING,
                                         settings_.width, settings_.height);
        }
        if (texture_ == nullptr) {
            error = std::string("cannot open a window: ") + SDL_GetError();
            return false;
        }
        pixels_.assign(static_cast<std::size_t>(settings_.width) * static_cast<std::size_t>(settings_.height) * 2, 0);
        shown_.assign(pixels_.size(), 0);
        return true;
    }

    void run(const std::function<bool()>& finished, const std::function<void()>& requestClose)
    {
        bool closeAsked = false;
        bool exposed = true;
        Uint32 lastFrame = SDL_GetTicks() - FRAME_MS;
        while (!window.stop && !finished()) {
            Uint32 now = SDL_GetTicks();
            Uint32 sinceFrame = now - lastFrame;
            int timeout = sinceFrame >= FRAME_MS ? 0 : static_cast<int>(FRAME_MS - sinceFrame);
            SDL_Event event;
            if (SDL_WaitEventTimeout(&event, timeout) != 0) {
                do {
                    if (event.type == SDL_QUIT
                        || (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_CLOSE)) {
                        if (!closeAsked) {
                            closeAsked = true;
                            requestClose();
                        }
                    } else if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_EXPOSED) {
                        exposed = true;
                    } else {
                        mouse(event);
                    }
                } while (SDL_PollEvent(&event) != 0);
            }
            if (SDL_GetTicks() - lastFrame >= FRAME_MS) {
                lastFrame = SDL_GetTicks();
                refresh(exposed);
                exposed = false;
            }
        }
    }

private:
    // Presses, drags and releases of the left button as touch records at the
    // screen pixel under the pointer.
    void mouse(const SDL_Event& event)
    {
        int x = 0;
        int y = 0;
        std::uint16_t pressure = 0;
        if ((event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
            && event.button.button == SDL_BUTTON_LEFT) {
            pressed_ = event.type == SDL_MOUSEBUTTONDOWN;
            pressure = pressed_ ? 1 : 0;
            x = event.button.x;
            y = event.button.y;
        } else if (event.type == SDL_MOUSEMOTION && pressed_) {
            pressure = 1;
            x = event.motion.x;
            y = event.motion.y;
        } else {
            return;
        }
        TouchEvent record {pressure, static_cast<std::uint16_t>(std::clamp(x / settings_.scale, 0, settings_.width - 1)),
                           static_cast<std::uint16_t>(std::clamp(y / settings_.scale, 0, settings_.height - 1)), 0};
        ssize_t n = 0;
        do {
            n = write(settings_.touchFd, &record, sizeof record);
        } while (n < 0 && errno == EINTR);
    }

    // Draws the screen again when the file changed since the last picture.
    void refresh(bool force)
    {
        if (!readScreen(screenFd_, pixels_)) {
            return;
        }
        if (!force && pixels_ == shown_) {
            return;
        }
        shown_ = pixels_;
        // The file is little-endian RGB 5-6-5, the texture's native 16-bit layout on this host.
        SDL_UpdateTexture(texture_, nullptr, pixels_.data(), settings_.width * 2);
        SDL_RenderClear(renderer_);
        SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
        SDL_RenderPresent(renderer_);
    }

    WindowSettings settings_;
    SDL_Window* sdlWindow_ = nullptr;
    SDL_Renderer* renderer_ = nullptr;
    SDL_Texture* texture_ = nullptr;
    int screenFd_ = -1;
    bool pressed_ = false;
    std::vector<std::uint8_t> pixels_;
    std::vector<std::uint8_t> shown_;
};

} // namespace

bool windowCanOpen(std::string& error)
{
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    if ((x11 == nullptr || *x11 == '\0') && (wayland == nullptr || *wayland == '\0')) {
        error = "no display to open a window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
        return false;
    }
    return true;
}

bool windowStart(const WindowSettings& settings, std::function<bool()> finished, std::function<void()> requestClose,
                 std::string& error)
{
    if (window.running) {
        error = "the window is open already";
        return false;
    }
    std::promise<std::string> opened;
    std::future<std::string> result = opened.get_future();
    window.stop = false;
    // The window lives and dies on one thread, as SDL wants.
    window.thread = std::thread([settings, finished, requestClose, opened = std::move(opened)]() mutable {
        Viewer viewer(settings);
        std::string problem;
        if (!viewer.open(problem)) {
            opened.set_value(problem.empty() ? "cannot open a window" : problem);
            return;
        }
        opened.set_value({});
        viewer.run(finished, requestClose);
    });
    error = result.get();
    if (!error.empty()) {
        window.thread.join();
        return false;
    }
    window.running = true;
    return true;
}

void windowStop()
{
    if (!window.running) {
        return;
    }
    window.stop = true;
    window.thread.join();
    window.running = false;
}
