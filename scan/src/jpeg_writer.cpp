// A page's rows into a baseline JPEG through libjpeg's scanline interface, written to a descriptor as it goes.
#include <cstdio>  // jpeglib.h needs FILE and size_t first

#include <jpeglib.h>

#include <csetjmp>
#include <vector>

#include "scan/src/fd_write.h"
#include "scan/src/image_writers.h"
#include "scan/src/page_rows.h"

namespace pushscan::scan {
namespace {

// Turns each row into 8-bit samples, hands it to libjpeg and sends the compressed bytes to the
// descriptor through a fixed buffer. Begin comes first, then Row once for each row of the page,
// then End. A libjpeg error or a failed write jumps back into whichever of StartCompress,
// WriteScanline and FinishCompress is running, and Failure turns it into a status.
constexpr std::size_t kOutputBuffer = 64 * 1024;

// libjpeg's own handler exits the process; ours jumps back to the call.
struct JpegError {
  // Must stay first: JumpBack casts libjpeg's pointer to this member back to the whole struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
};

// The encoded bytes go to the descriptor a buffer at a time.
struct FdDestination {
  // Must stay first, for the cast in DestinationOf.
  jpeg_destination_mgr manager;
  int fd;
  // Tells Failure that a write caused the jump, not libjpeg itself.
  bool failed;
  JOCTET buffer[kOutputBuffer];
};

void JumpBack(j_common_ptr info) { std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1); }

FdDestination* DestinationOf(j_compress_ptr info) {
  return reinterpret_cast<FdDestination*>(info->dest);
}

void StartDestination(j_compress_ptr info) {
  FdDestination* dest = DestinationOf(info);
  dest->manager.next_output_byte = dest->buffer;
  dest->manager.free_in_buffer = kOutputBuffer;
}

// libjpeg calls this when the buffer is full and expects all of it to be written; free_in_buffer
// need not be current at that moment, so it is not consulted. error_exit does not return, and TRUE
// means that output was made room for.
boolean EmptyDestination(j_compress_ptr info) {
  FdDestination* dest = DestinationOf(info);
  if (!WriteAll(dest->fd, dest->buffer, kOutputBuffer)) {
    dest->failed = true;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  }
  StartDestination(info);
  return TRUE;
}

void EndDestination(j_compress_ptr info) {
  FdDestination* dest = DestinationOf(info);
  // Only the filled part is written: with 65000 bytes free of 65536, that is 536.
  std::size_t used = kOutputBuffer - dest->manager.free_in_buffer;
  if (used > 0 && !WriteAll(dest->fd, dest->buffer, used)) {
    dest->failed = true;
    info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
  }
}

}  // namespace

// libjpeg keeps pointers to error and dest, so the state lives on the heap and stays at one
// address.
struct JpegEncoder::State {
  JpegSettings settings;
  JpegError error{};
  FdDestination dest{};
  jpeg_compress_struct info{};
  bool created = false;
  PageFormat format;
  std::vector<std::uint8_t> row;
};

namespace {

// Everything that may longjmp lives in these three, with no object that has a destructor.
bool StartCompress(JpegEncoder::State* state) {
  jpeg_compress_struct* info = &state->info;
  // Each of the three functions sets the jump anew, because jumping into a function that has
  // already returned is undefined.
  if (setjmp(state->error.jump)) return false;
  jpeg_create_compress(info);
  state->created = true;
  // Set after jpeg_create_compress, which clears the struct except for its err pointer.
  info->dest = &state->dest.manager;
  info->image_width = static_cast<JDIMENSION>(state->format.width);
  info->image_height = static_cast<JDIMENSION>(state->format.height);
  info->input_components = state->format.channels;
  info->in_color_space = state->format.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
  // Needs in_color_space already set, and must come before the settings below, which it would
  // overwrite.
  jpeg_set_defaults(info);
  jpeg_set_quality(info, state->settings.quality, TRUE);
  // The default for colour samples luma 2x2 against chroma 1x1; luma at 1x1 leaves both at full
  // resolution.
  if (state->settings.fullChroma && state->format.channels == 3) {
    info->comp_info[0].h_samp_factor = info->comp_info[0].v_samp_factor = 1;
  }
  int dpi = state->format.resolution;
  // The density fields hold 16 bits. Outside that range the defaults stay, which state no unit.
  if (dpi > 0 && dpi <= 65535) {
    info->density_unit = 1;  // dots per inch
    info->X_density = info->Y_density = static_cast<UINT16>(dpi);
  }
  jpeg_start_compress(info, TRUE);
  return true;
}

bool WriteScanline(JpegEncoder::State* state) {
  if (setjmp(state->error.jump)) return false;
  JSAMPROW rows[1] = {state->row.data()};
  jpeg_write_scanlines(&state->info, rows, 1);
  return true;
}

bool FinishCompress(JpegEncoder::State* state) {
  if (setjmp(state->error.jump)) return false;
  jpeg_finish_compress(&state->info);
  return true;
}

// Any libjpeg error other than a failed write is reported as kScanNoMemory.
ScanStatus Failure(const JpegEncoder::State& state) {
  return state.dest.failed ? kScanOutputFailed : kScanNoMemory;
}

}  // namespace

JpegEncoder::JpegEncoder(int fd, const JpegSettings& settings) : state_(new State) {
  state_->settings = settings;
  state_->info.err = jpeg_std_error(&state_->error.manager);
  // Set after jpeg_std_error, which fills in every handler, including the one that exits.
  state_->error.manager.error_exit = JumpBack;
  state_->dest.fd = fd;
  state_->dest.manager.init_destination = StartDestination;
  state_->dest.manager.empty_output_buffer = EmptyDestination;
  state_->dest.manager.term_destination = EndDestination;
}

JpegEncoder::~JpegEncoder() {
  if (state_->created) jpeg_destroy_compress(&state_->info);
}

ScanStatus JpegEncoder::Begin(const PageFormat& format) {
  // Checked before libjpeg sees the size, since its own refusal would come out of Failure as
  // kScanNoMemory.
  if (format.width > JPEG_MAX_DIMENSION || format.height > JPEG_MAX_DIMENSION)
    return kScanUnsupported;
  state_->format = format;
  // One byte per sample: 2480 RGB pixels take 7440 bytes.
  state_->row.assign(static_cast<std::size_t>(format.width) * format.channels, 0);
  return StartCompress(state_.get()) ? kScanOk : Failure(*state_);
}

ScanStatus JpegEncoder::Row(const std::uint8_t* row) {
  PageRow8(state_->format, row, state_->row.data());
  return WriteScanline(state_.get()) ? kScanOk : Failure(*state_);
}

// Finishing before all of the rows have been given is an error to libjpeg, so End then fails.
ScanStatus JpegEncoder::End() { return FinishCompress(state_.get()) ? kScanOk : Failure(*state_); }

}  // namespace pushscan::scan
