#pragma once
// A run's source image whose rows may still be arriving: a decoder thread
// fills them top to bottom and counts them, and the host waits for the rows
// it is about to hand over. So a filter can start on the first rows of a
// large file while the rest decode.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "host/core/image.h"

namespace fh {

class ImageSource {
public:
    // Fills `img`'s rows top to bottom on the decoder's thread, calling
    // ready(n) when the top n rows are final; stops early when ready answers
    // false. Answers empty, or why the file cannot be read.
    class Decoder {
    public:
        virtual ~Decoder() = default;
        virtual std::string Decode(Image& img, const std::function<bool(int32_t)>& ready) = 0;
    };

    // An image that is all there already, borrowed: it must outlive this.
    explicit ImageSource(const Image& img);
    // Takes `img` (its geometry set, its rows to come) and starts decoding
    // it on a thread of its own; `path` names the file in messages. Without
    // a decoder, `img` is whole already.
    ImageSource(Image img, std::unique_ptr<Decoder> decoder, std::string path);
    // Stops the decoder and waits for its thread.
    ~ImageSource();
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;

    // The image: its geometry is final, rows below the count are final;
    // read no row before a wait has said it is there. While the decoder
    // runs its data holds only the rows decoded so far (their room is
    // reserved, so they never move): measure it by its geometry.
    const Image& image() const { return *image_; }

    // Waits until the top `rows` rows are there (more are clamped to the
    // height). False when the decoding failed, at whatever row, or stopped.
    bool WaitRows(int32_t rows);
    // The same, telling `waiting` how many rows are there every quarter
    // second while it waits (a progress bar during a long decoding).
    bool WaitRows(int32_t rows, const std::function<void(int32_t ready, int32_t height)>& waiting);
    // Waits for every row and the end of the file; false as WaitRows.
    bool WaitAll();
    // Whether the decoding has failed already; does not wait.
    bool Failed() const;
    // Why it failed: "cannot read PATH: the file is truncated".
    std::string error() const;
    // Ends the decoding where it is and waits for its thread. Rows not yet
    // there stay as they are; later waits for them answer false.
    void Stop();

private:
    bool Publish(int32_t rows);  // the decoder's side: false asks it to stop
    void End(std::string_view why) noexcept;

    Image owned_;
    const Image* image_ = nullptr;
    std::string path_;
    mutable std::mutex m_;
    std::condition_variable cv_;
    int32_t ready_ = 0;   // rows final so far
    int32_t wanted_ = 0;  // what the host is waiting for: 0 none
    bool ended_ = false;  // the decoder is done, whichever way
    bool stop_ = false;
    std::string error_;
    bool errorUntold_ = false;  // failed, without the memory to say how
    std::thread thread_;
};

// Opens an image file for a run. The header is read and checked here; a
// PNG's pixels are then decoded on a thread of the source's own while the
// run goes on, other formats are read whole before this returns. Errors as
// ReadImage's; the pixels are ReadImage's to the bit.
IoStatus OpenImage(const std::string& path, std::unique_ptr<ImageSource>* out);

}  // namespace fh
