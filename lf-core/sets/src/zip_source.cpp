// Streaming one entry of a ZIP part. A short-lived detached thread inflates
// the entry into pieces of at most 1 MiB and hands them over a channel that
// holds at most four messages, so an entry of any size streams in bounded
// memory; an entry smaller than one piece is inflated in the caller's
// thread when it is opened. The CRC-32 is confirmed after the last byte, so
// a damaged entry always ends in an error, never in a clean end of file.
#include <isa-l/crc.h>
#include <isa-l/igzip_lib.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "lf/sets/files.h"
#include "lf/sets/zip_archive.h"

namespace lf {

namespace {

constexpr size_t PIECE_SIZE = 1 << 20;
constexpr size_t CHANNEL_CAPACITY = 4;
constexpr size_t RAW_BUFFER_SIZE = 256 << 10;

using Piece = std::vector<char>;
using Message = Result<Piece>;

// The channel between the reader thread and its ChunkReader. Either end
// closes it by going away: the receiver sees a closed sender as the end of
// the stream; the sender sees a closed receiver as its cue to stop.
class PieceChannel {
 public:
  // Waits while the channel is full; false once the receiver is gone.
  bool send(Message message) {
    std::unique_lock lock(mutex_);
    has_room_.wait(lock, [&] { return !receiver_open_ || queue_.size() < CHANNEL_CAPACITY; });
    if (!receiver_open_) return false;
    queue_.push_back(std::move(message));
    has_message_.notify_one();
    return true;
  }

  // Waits for the next message; none once the sender is gone and the
  // channel is drained.
  std::optional<Message> receive() {
    std::unique_lock lock(mutex_);
    has_message_.wait(lock, [&] { return !sender_open_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    Message message = std::move(queue_.front());
    queue_.pop_front();
    has_room_.notify_one();
    return message;
  }

  void close_sender() {
    std::lock_guard lock(mutex_);
    sender_open_ = false;
    has_message_.notify_all();
  }

  // Throws away what is queued and wakes a sender waiting for room.
  void close_receiver() {
    std::deque<Message> dropped;
    {
      std::lock_guard lock(mutex_);
      receiver_open_ = false;
      dropped.swap(queue_);
      has_room_.notify_all();
    }
  }

 private:
  std::mutex mutex_;
  std::condition_variable has_room_;
  std::condition_variable has_message_;
  std::deque<Message> queue_;
  bool sender_open_ = true;
  bool receiver_open_ = true;
};

class PieceSender {
 public:
  explicit PieceSender(std::shared_ptr<PieceChannel> channel) : channel_(std::move(channel)) {}
  ~PieceSender() {
    if (channel_) channel_->close_sender();
  }
  PieceSender(PieceSender&&) noexcept = default;
  PieceSender(const PieceSender&) = delete;

  bool send(Message message) { return channel_->send(std::move(message)); }

 private:
  std::shared_ptr<PieceChannel> channel_;
};

// The stream a caller gets for a ZIP entry.
class ChunkReader final : public ByteStream {
 public:
  explicit ChunkReader(std::shared_ptr<PieceChannel> receiver) : receiver_(std::move(receiver)) {}
  ~ChunkReader() override { receiver_->close_receiver(); }
  ChunkReader(const ChunkReader&) = delete;
  ChunkReader& operator=(const ChunkReader&) = delete;

  Result<size_t> read(char* buffer, size_t length) override {
    while (position_ == piece_.size()) {
      if (finished_) return size_t{0};
      std::optional<Message> message = receiver_->receive();
      if (!message) {
        finished_ = true;
        return size_t{0};
      }
      if (!*message) return std::move(*message).error();
      piece_ = std::move(**message);
      position_ = 0;
    }
    size_t count = std::min(length, piece_.size() - position_);
    std::copy_n(piece_.data() + position_, count, buffer);
    position_ += count;
    return count;
  }

 private:
  std::shared_ptr<PieceChannel> receiver_;
  Piece piece_;
  size_t position_ = 0;
  bool finished_ = false;
};

// Turns an entry's raw bytes into its uncompressed bytes. An error found
// after some bytes of a fill waits for the next fill, so the bytes before
// it are delivered first. Deflate goes through ISA-L's inflater, about half
// again as fast as zlib's: a deflate stream inflates on one core only, so
// that speed bounds the upload of a deflated entry.
//
// A decoder lives on its thread's stack, its inflater's state (85 KiB)
// included, and its raw buffer is no larger than the entry's raw bytes and
// never zeroed: a check of thousands of small entries would otherwise
// spend more on clearing and freeing large blocks than on inflating.
class EntryDecoder {
 public:
  explicit EntryDecoder(ZipEntryData& data) : data_(data), deflated_(data.method() == ZipEntryData::Method::Deflate) {
    if (deflated_) {
      raw_size_ = static_cast<size_t>(std::min<uint64_t>(RAW_BUFFER_SIZE, data_.raw_left()));
      raw_ = std::make_unique_for_overwrite<char[]>(raw_size_);
      isal_inflate_init(&inflater_);
      inflater_.crc_flag = ISAL_DEFLATE;
    }
  }
  EntryDecoder(const EntryDecoder&) = delete;
  EntryDecoder& operator=(const EntryDecoder&) = delete;

  // Up to `length` bytes into `out`; 0 at the end of the entry.
  Result<size_t> fill(char* out, size_t length) {
    if (pending_) return *std::move(pending_);
    size_t count = 0;
    Status status = deflated_ ? inflate_into(out, length, count) : copy_into(out, length, count);
    if (status) return count;
    if (count == 0) return std::move(status).error();
    pending_ = std::move(status).error();
    return count;
  }

 private:
  Status copy_into(char* out, size_t length, size_t& count) {
    while (count < length) {
      auto n = data_.read(out + count, length - count);
      if (!n) return std::move(n).error();
      if (*n == 0) break;
      count += *n;
    }
    return {};
  }

  Status inflate_into(char* out, size_t length, size_t& count) {
    inflater_.next_out = reinterpret_cast<uint8_t*>(out);
    inflater_.avail_out = static_cast<uint32_t>(length);
    Status status = inflate_loop();
    count = length - inflater_.avail_out;
    return status;
  }

  Status inflate_loop() {
    inflate_state& stream = inflater_;
    while (stream.avail_out > 0 && stream.block_state != ISAL_BLOCK_FINISH) {
      if (stream.avail_in == 0 && !input_ended_) {
        auto n = data_.read(raw_.get(), raw_size_);
        if (!n) return std::move(n).error();
        input_ended_ = *n == 0;
        stream.next_in = reinterpret_cast<uint8_t*>(raw_.get());
        stream.avail_in = static_cast<uint32_t>(*n);
      }
      uint32_t room_before = stream.avail_out;
      if (isal_inflate(&stream) != ISAL_DECOMP_OK) {
        return Error(ErrorKind::InvalidInput, "corrupt deflate stream");
      }
      if (input_ended_ && stream.avail_in == 0 && stream.avail_out == room_before &&
          stream.block_state != ISAL_BLOCK_FINISH) {
        // No input left and the inflater can make no more output.
        return Error(ErrorKind::UnexpectedEof, "incomplete deflate stream");
      }
    }
    return {};
  }

  ZipEntryData& data_;
  const bool deflated_;
  inflate_state inflater_;  // set up only for a deflated entry
  std::unique_ptr<char[]> raw_;
  size_t raw_size_ = 0;
  bool input_ended_ = false;
  std::optional<Error> pending_;
};

Error damaged_entry() { return Error(ErrorKind::InvalidData, "Invalid checksum"); }

// Inflates entry `index` piece by piece into `deliver` until the entry ends
// (then checks its CRC-32 and length) or `deliver` answers false. The entry
// is opened by its index: a part replaced since it was checked must not give
// other bytes under the checked name. No fill asks for more than one byte
// past the size the directory gives, so an entry that inflates further (a
// ZIP bomb behind a small size) fails as soon as it passes that size.
Status decode_entry(const ZipArchive& archive, uint64_t index, std::string_view name,
                    const std::function<bool(Piece)>& deliver) {
  auto data = archive.open_data(index);
  if (!data) return std::move(data).error();
  auto stored = archive.entry(index);
  if (!stored) return std::move(stored).error();
  std::string_view stored_name = stored->name;
  while (stored_name.ends_with('/')) stored_name.remove_suffix(1);
  if (stored_name != name) return Error(ErrorKind::InvalidData, "the zip has changed since it was checked");
  EntryDecoder decoder(*data);
  uint32_t crc = 0;
  uint64_t total = 0;
  for (;;) {
    const uint64_t left = data->size() - total;
    Piece piece(left >= PIECE_SIZE ? PIECE_SIZE : static_cast<size_t>(left) + 1);
    auto n = decoder.fill(piece.data(), piece.size());
    if (!n) return std::move(n).error();
    if (*n == 0) {
      // A length that differs from the directory's is as damaged as a wrong CRC.
      if (crc != data->crc() || total != data->size()) return damaged_entry();
      return {};
    }
    if (*n > left) {
      // Longer than the directory says: what fits is delivered, then the error.
      piece.resize(static_cast<size_t>(left));
      if (!piece.empty() && !deliver(std::move(piece))) return {};
      return damaged_entry();
    }
    crc = crc32_gzip_refl(crc, reinterpret_cast<const unsigned char*>(piece.data()), *n);  // ZIP's CRC-32
    total += *n;
    piece.resize(*n);
    if (!deliver(std::move(piece))) return {};
  }
}

// The reader thread's body: sends the entry piece by piece, then either
// nothing (whole and checked) or one error, and ends. It holds the archive,
// shared with the part's other readers, until it ends.
void stream_zip_entry(std::shared_ptr<const ZipArchive> archive, uint64_t index, std::string name,
                      PieceSender sender) {
  Status status = decode_entry(*archive, index, name, [&](Piece piece) { return sender.send(std::move(piece)); });
  if (!status) sender.send(std::move(status).error());
}

// An entry smaller than a piece, inflated whole in the caller's thread:
// the reader thread would hand it over only once it was whole anyway, and
// a check or an upload of thousands of small files would otherwise spend
// more time starting threads and waiting for them than reading. What the
// caller reads is what the thread would send: the bytes, then the error
// the entry ended in, if any, then the end.
class DecodedEntry final : public ByteStream {
 public:
  DecodedEntry(const ZipArchive& archive, uint64_t index, std::string_view name) {
    Status status = decode_entry(archive, index, name, [&](Piece piece) {
      if (bytes_.empty()) {
        bytes_ = std::move(piece);
      } else {
        bytes_.insert(bytes_.end(), piece.begin(), piece.end());
      }
      return true;
    });
    if (!status) error_ = std::move(status).error();
  }

  Result<size_t> read(char* buffer, size_t length) override {
    if (position_ == bytes_.size()) {
      if (!error_) return size_t{0};
      Error error = std::move(*error_);
      error_.reset();
      return error;
    }
    size_t count = std::min(length, bytes_.size() - position_);
    std::copy_n(bytes_.data() + position_, count, buffer);
    position_ += count;
    return count;
  }

 private:
  Piece bytes_;
  size_t position_ = 0;
  std::optional<Error> error_;
};

bool fits_one_piece(const ZipArchive& archive, uint64_t index) {
  auto stored = archive.entry(index);
  return !stored || stored->size < PIECE_SIZE;  // a missing entry fails at once either way
}

}  // namespace

// Called by FileSource::open for an indexed entry of a ZIP part, with the
// part's archive as the file is now.
Result<OpenedFile> open_zip_entry(std::shared_ptr<const ZipArchive> archive, const ZipEntry& entry,
                                  std::string_view name) {
  if (fits_one_piece(*archive, entry.index)) {
    return OpenedFile{std::make_unique<DecodedEntry>(*archive, entry.index, name), entry.size};
  }
  auto channel = std::make_shared<PieceChannel>();
  try {
    std::thread(stream_zip_entry, std::move(archive), entry.index, std::string(name), PieceSender(channel)).detach();
  } catch (const std::system_error& failure) {
    return Error::from_errno(failure.code().value());
  }
  return OpenedFile{std::make_unique<ChunkReader>(std::move(channel)), entry.size};
}

Result<std::string> read_zip_entry(const ZipArchive& archive, uint64_t index, std::string_view name) {
  std::string out;
  LF_RETURN_IF_ERROR(decode_entry(archive, index, name, [&](Piece piece) {
    out.append(piece.data(), piece.size());
    return true;
  }));
  return out;
}

}  // namespace lf
