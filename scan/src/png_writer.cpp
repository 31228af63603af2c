// A page's rows into a PNG through libpng, at the page's own depth, written to a descriptor as they come.
#include <png.h>

#include <bit>
#include <csetjmp>

#include "scan/src/fd_write.h"
#include "scan/src/image_writers.h"

namespace pushscan::scan {

// libpng gets this struct as its io pointer, which is how WriteToFd finds the descriptor. png
// stays null until Begin, so the destructor can tell whether there is anything to destroy.
struct PngEncoder::State {
  int fd = -1;
  png_structp png = nullptr;
  png_infop info = nullptr;
  PageFormat format;
};

namespace {

// png_error does not return: it longjmps to the setjmp of whichever function below is running, and
// that one then returns false.
void WriteToFd(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<PngEncoder::State*>(png_get_io_ptr(png));
  if (!WriteAll(state->fd, data, length)) png_error(png, "write failed");
}

// WriteToFd holds nothing back, so there is nothing to flush. A null here would make libpng use
// its stdio flush, which takes the io pointer for a FILE.
void FlushNothing(png_structp) {}

// Everything that may longjmp lives in these three, with no object that has a destructor.
bool WriteHeader(PngEncoder::State* state) {
  png_structp png = state->png;
  const PageFormat& format = state->format;
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_write_fn(png, state, WriteToFd, FlushNothing);
  int type = format.channels == 3 ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_GRAY;
  png_set_IHDR(png, state->info, static_cast<png_uint_32>(format.width),
               static_cast<png_uint_32>(format.height), format.depth, type, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  if (format.resolution > 0) {
    // PNG counts pixels per metre: 300 dpi gives 11811.02, and adding 0.5 before the cut rounds it
    // to 11811.
    auto perMetre = static_cast<png_uint_32>(format.resolution / 0.0254 + 0.5);
    png_set_pHYs(png, state->info, perMetre, perMetre, PNG_RESOLUTION_METER);
  }
  png_write_info(png, state->info);
  if (format.depth == 1 && format.channels == 1)
    png_set_invert_mono(png);  // SANE's 1 is black, PNG's is white
  // PNG keeps 16-bit samples high byte first, so a little-endian machine's rows are swapped as
  // they are written.
  if (format.depth == 16 && std::endian::native == std::endian::little) png_set_swap(png);
  return true;
}

bool WriteRow(PngEncoder::State* state, const std::uint8_t* row) {
  // Set anew in each function: a jump into the frame of WriteHeader, which has already returned,
  // would be undefined.
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_write_row(state->png, row);
  return true;
}

bool WriteEnd(PngEncoder::State* state) {
  if (setjmp(png_jmpbuf(state->png))) return false;
  png_write_end(state->png, nullptr);
  return true;
}

}  // namespace

PngEncoder::PngEncoder(int fd) : state_(new State) { state_->fd = fd; }

PngEncoder::~PngEncoder() {
  if (state_->png != nullptr) png_destroy_write_struct(&state_->png, &state_->info);
}

ScanStatus PngEncoder::Begin(const PageFormat& format) {
  state_->format = format;
  state_->png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (state_->png == nullptr) return kScanNoMemory;
  state_->info = png_create_info_struct(state_->png);
  if (state_->info == nullptr) return kScanNoMemory;
  return WriteHeader(state_.get()) ? kScanOk : kScanOutputFailed;
}

ScanStatus PngEncoder::Row(const std::uint8_t* row) {
  return WriteRow(state_.get(), row) ? kScanOk : kScanOutputFailed;
}

ScanStatus PngEncoder::End() { return WriteEnd(state_.get()) ? kScanOk : kScanOutputFailed; }

}  // namespace pushscan::scan
