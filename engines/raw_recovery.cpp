#include "engines/raw_recovery.h"

#include <fcntl.h>
#include <unistd.h>

#include <zlib.h>

#include <QFile>
#include <QSaveFile>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <new>

#include "recovery/invoking_user.h"
#include "recovery/recover_error.h"

namespace {

// Each copy step reads at most this much from the device and writes it in one call: most
// finds are copied in one read and one write.
constexpr uint64_t copy_piece_bytes = 1u << 20;
constexpr uint64_t sector_bytes = 512;
// Records are read from a ".sav" file in batches of this many.
constexpr qint64 load_batch_records = 65536;

// Bytes of whole sectors that hold `bytes` bytes, for `bytes` far below the 64-bit limit.
uint64_t whole_sectors(uint64_t bytes) {
    return (bytes + sector_bytes - 1) / sector_bytes * sector_bytes;
}

// Whether a record read from a ".sav" file can be a find: some bytes, an end within 64
// bits, and an extension of 1 to 8 ASCII letters or digits, zero-filled after it.
bool plausible_record(const raw_record_s& record) {
    if (record.size == 0 || record.start_offset > UINT64_MAX - record.size) {
        return false;
    }
    size_t length = 0;
    while (length < raw_record_extension_bytes && record.extension[length] != 0) {
        const char c = record.extension[length];
        const bool letter_or_digit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letter_or_digit) {
            return false;
        }
        ++length;
    }
    for (size_t i = length; i < raw_record_extension_bytes; ++i) {
        if (record.extension[i] != 0) {
            return false;
        }
    }
    return length > 0;
}

void raw_found_callback(void* user, const char* extension, uint64_t start, uint64_t size) {
    static_cast<raw_recovery_c*>(user)->add_record(extension, start, size);
}

void raw_split_callback(void* user, uint64_t first_size, uint64_t second_start) {
    static_cast<raw_recovery_c*>(user)->note_split(first_size, second_start);
}

uint32_t crc_of(uint32_t crc, const char* bytes, qint64 size) {
    return static_cast<uint32_t>(
        crc32(crc, reinterpret_cast<const Bytef*>(bytes), static_cast<uInt>(size)));
}

// The byte ranges of the device that make up a find, in order.
struct piece_s {
    uint64_t start;
    uint64_t size;
};

}  // namespace

raw_recovery_c::raw_recovery_c(QObject* parent) : recovery_base_c(parent) {}

raw_recovery_c::~raw_recovery_c() {
    control_.stop.store(stop_abandon);
    wait();
}

void raw_recovery_c::set_volume(const volume_item_s& volume) {
    volume_ = volume;
    device_path_ = volume.volume_path;
    if (device_path_.endsWith(u'\\')) {
        device_path_.chop(1);
    }
}

double raw_recovery_c::get_progress() {
    return control_.progress.load();
}
void raw_recovery_c::set_progress(double value) {
    control_.progress.store(value);
}
void raw_recovery_c::set_stop(int32_t code) {
    control_.stop.store(code);
}
int32_t raw_recovery_c::is_stopped() {
    return control_.stop.load();
}
int32_t raw_recovery_c::is_paused() {
    return control_.pause.load();
}
void raw_recovery_c::set_pause(int32_t flag) {
    control_.pause.store(flag);
}

void raw_recovery_c::reset() {
    sc_control_clear(control_);
    clear_finds();
}

void raw_recovery_c::clear_finds() {
    by_extension_.clear();
    {
        std::lock_guard<std::mutex> hold(records_lock_);
        records_.clear();
        fragments_.clear();
    }
    pending_split_ = {};
    fragment_map_status_ = raw_fragment_map_e::none;
    position_of_.clear();
    finds_so_far_.store(0);
}

void raw_recovery_c::run() {
    // The stop and pause flags are start()'s to clear: one asked meanwhile is kept.
    control_.progress.store(0.0);
    clear_finds();
    control_.user = this;
    control_.found_callback = raw_found_callback;
    control_.split_callback = raw_split_callback;
    // Read only if its path still holds the volume that was listed.
    std::unique_ptr<block_source_c> source = open_volume_item(volume_, volume_refusal_);
    if (source) {
        sc_scan_source(&control_, *source);
    }
}

void raw_recovery_c::add_record(const char* extension, uint64_t start_offset, uint64_t size) {
    raw_record_s record;
    record.index = records_.size();
    record.start_offset = start_offset;
    record.size = size;
    std::string key = extension ? extension : "";
    std::memcpy(record.extension, key.data(), std::min(key.size(), raw_record_extension_bytes));
    {
        std::lock_guard<std::mutex> hold(records_lock_);
        records_.push_back(record);
        if (pending_split_.first_size != 0) {
            fragments_[record.index] = pending_split_;
        }
    }
    pending_split_ = {};
    by_extension_[key].push_back(record.index);
    finds_so_far_.store(records_.size(), std::memory_order_relaxed);
}

void raw_recovery_c::note_split(uint64_t first_size, uint64_t second_start) {
    pending_split_ = {first_size, second_start};
}

bool raw_recovery_c::find_fragment(uint64_t index, raw_fragment_s& out) const {
    std::lock_guard<std::mutex> hold(records_lock_);
    auto found = fragments_.find(index);
    if (found == fragments_.end()) {
        return false;
    }
    out = found->second;
    return true;
}

QString raw_recovery_c::fragment_map_note(const QString& result_path) const {
    const QString map = result_path + QLatin1String(raw_fragment_suffix);
    const QString consequence = QStringLiteral(
        "a file found in two pieces, if the result holds any, is recovered as the bytes that "
        "follow its start and will be damaged");
    switch (fragment_map_status_) {
        case raw_fragment_map_e::missing:
            return QStringLiteral("the fragment map %1 is missing: %2").arg(map, consequence);
        case raw_fragment_map_e::invalid:
            return QStringLiteral(
                       "the fragment map %1 is damaged or belongs to another result, "
                       "so it was ignored: %2")
                .arg(map, consequence);
        case raw_fragment_map_e::none:
        case raw_fragment_map_e::loaded:
            break;
    }
    return {};
}

void raw_recovery_c::copy_records(size_t from, std::vector<raw_record_s>& out) const {
    std::lock_guard<std::mutex> hold(records_lock_);
    if (from < records_.size()) {
        out.insert(out.end(), records_.begin() + static_cast<std::ptrdiff_t>(from), records_.end());
    }
}

const raw_record_s* raw_recovery_c::find_record(uint64_t id) const {
    if (position_of_.empty()) {
        return id < records_.size() ? &records_[id] : nullptr;
    }
    auto found = position_of_.find(id);
    return found != position_of_.end() ? &records_[found->second] : nullptr;
}

int32_t raw_recovery_c::recover_file(uint64_t id, const QString& target) {
    const raw_record_s* record = find_record(id);
    if (!record) {
        return -1;
    }
    return recover_record(*record, target);
}

int32_t raw_recovery_c::recover_record(const raw_record_s& record, const QString& target) {
    piece_s pieces[2] = {{record.start_offset, record.size}, {0, 0}};
    raw_fragment_s fragment;
    if (find_fragment(record.index, fragment) && fragment.first_size < record.size) {
        pieces[0].size = fragment.first_size;
        pieces[1] = {fragment.second_start, record.size - fragment.first_size};
    }
    std::lock_guard<std::mutex> hold(device_lock_);
    clear_recover_error();
    if (!device_ || device_opened_for_ != device_path_) {
        std::string why;
        device_.reset(sc_open_source(open_volume_item(volume_, why)));
        device_opened_for_ = device_path_;
    }
    if (!device_) {
        set_source_read_error(errno != 0 ? errno : ENXIO, record.start_offset, true);
        return -1;
    }
    const int out = ::open(QFile::encodeName(target).constData(),
                           O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        set_target_write_error(errno);
        return -1;
    }
    // One buffer for every copy: growing it per file would cost fresh pages each time.
    if (!copy_buffer_) {
        copy_buffer_ = std::make_unique_for_overwrite<char[]>(copy_piece_bytes + sector_bytes);
    }
    char* buffer = copy_buffer_.get();
    int32_t status = 0;
    for (const piece_s& piece : pieces) {
        if (piece.size == 0 || status != 0) {
            continue;
        }
        // Read from the sector that holds the first byte, and drop what lies before it.
        const uint64_t aligned = piece.start / sector_bytes * sector_bytes;
        uint64_t skip = piece.start - aligned;
        if (sc_seek(device_.get(), aligned, 0) < 0) {
            set_source_read_error(0, aligned, true);
            status = -1;
            break;
        }
        // A piece under the copy size is read whole (in whole sectors) in one call.
        const uint64_t step =
            piece.size >= copy_piece_bytes ? copy_piece_bytes : whole_sectors(skip + piece.size);
        uint64_t left = piece.size;
        uint64_t at = aligned;  // device offset of the next read
        while (left > 0 && status == 0) {
            const uint64_t ask = left >= step ? step : std::min(step, whole_sectors(skip + left));
            errno = 0;
            int got = sc_read(device_.get(), buffer, static_cast<int>(ask));
            if (got <= 0) {
                // The device ended or failed before the whole file was read; the medium may
                // be gone: open it afresh next time.
                set_source_read_error(got < 0 ? (errno != 0 ? errno : EIO) : 0, at, true);
                device_.reset();
                status = -1;
                break;
            }
            at += static_cast<uint64_t>(got);
            uint64_t usable = static_cast<uint64_t>(got);
            uint64_t from = std::min(skip, usable);
            skip -= from;
            uint64_t take = std::min(usable - from, left);
            for (uint64_t done = 0; done < take;) {
                const ssize_t put = ::write(out, buffer + from + done, take - done);
                if (put < 0 && errno == EINTR) {
                    continue;
                }
                if (put <= 0) {
                    set_target_write_error(put < 0 ? errno : ENOSPC);
                    status = -1;
                    break;
                }
                done += static_cast<uint64_t>(put);
            }
            left -= take;
        }
    }
    if (::close(out) != 0 && status == 0) {
        set_target_write_error(errno);
        status = -1;
    }
    return status;
}

int32_t raw_recovery_c::load_config(std::string* message) {
    return sc_load_config("./Quarnel.conf", message);
}

int32_t raw_recovery_c::save_result(const QString& path) {
    if (records_.empty()) {
        return -1;
    }
    QByteArray device = QFile::encodeName(device_path_);
    if (device.size() > raw_result_max_path_bytes || device.contains('\0')) {
        return -1;  // would be cut, and the result could not find its device again
    }
    QByteArray bytes(raw_result_header_bytes, '\0');
    std::memcpy(bytes.data(), device.constData(), static_cast<size_t>(device.size()));
    bytes.reserve(raw_result_header_bytes +
                  static_cast<qint64>(records_.size() * raw_record_bytes));
    for (const raw_record_s& record : records_) {
        uint8_t stored[raw_record_bytes];
        raw_record_store(record, stored);
        bytes.append(reinterpret_cast<const char*>(stored), raw_record_bytes);
    }
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
        return -1;
    }
    // The fragment map is written even when empty: its absence then tells that it was lost.
    QByteArray map;
    {
        std::lock_guard<std::mutex> hold(records_lock_);
        map = raw_fragment_map_bytes(fragments_, static_cast<uint64_t>(bytes.size()),
                                     crc_of(0, bytes.constData(), bytes.size()));
    }
    QSaveFile companion(path + QLatin1String(raw_fragment_suffix));
    if (!companion.open(QIODevice::WriteOnly) || companion.write(map) != map.size() ||
        !companion.commit()) {
        return -1;
    }
    // A result saved under pkexec or sudo is the user's.
    hand_to_invoking_user(path);
    hand_to_invoking_user(path + QLatin1String(raw_fragment_suffix));
    return 0;
}

QString raw_recovery_c::load_result(const QString& path) {
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        return {};
    }
    QByteArray header = in.read(raw_result_header_bytes);
    if (header.size() < raw_result_header_bytes) {
        return {};
    }
    uint32_t crc = crc_of(0, header.constData(), header.size());
    qint64 body = in.size() - raw_result_header_bytes;
    if (body < static_cast<qint64>(raw_record_bytes) || body % raw_record_bytes != 0) {
        return {};
    }
    qint64 count = body / static_cast<qint64>(raw_record_bytes);
    // A hostile or damaged file may claim more records than memory holds: refuse it
    // rather than let the allocation fail half-way.
    long pages = sysconf(_SC_PHYS_PAGES);
    long page_size = sysconf(_SC_PAGESIZE);
    if (pages > 0 && page_size > 0 &&
        static_cast<double>(count) * sizeof(raw_record_s) >
            static_cast<double>(pages) * static_cast<double>(page_size) / 2) {
        return {};
    }
    std::vector<raw_record_s> loaded;
    uint64_t rejected = 0;
    std::vector<uint64_t> dropped;  // stored indexes of the rejected records
    try {
        loaded.reserve(static_cast<size_t>(count));
    } catch (const std::exception&) {
        return {};  // more records than this machine can hold
    }
    for (qint64 done = 0; done < count;) {
        const qint64 batch = std::min<qint64>(load_batch_records, count - done);
        done += batch;
        QByteArray chunk = in.read(batch * static_cast<qint64>(raw_record_bytes));
        if (chunk.size() != batch * static_cast<qint64>(raw_record_bytes)) {
            return {};
        }
        crc = crc_of(crc, chunk.constData(), chunk.size());
        const auto* p = reinterpret_cast<const uint8_t*>(chunk.constData());
        for (qint64 i = 0; i < batch; ++i) {
            const raw_record_s record = raw_record_load(p + i * raw_record_bytes);
            if (plausible_record(record)) {
                loaded.push_back(record);
            } else if (++rejected <= raw_result_tolerated_rejections) {
                dropped.push_back(record.index);
            }
        }
    }
    rejected_ = rejected;
    stored_ = uint64_t(count);
    QString device = QFile::decodeName(header.left(header.indexOf('\0')));
    if (device.isEmpty() || rejected > raw_result_tolerated_rejections || loaded.empty()) {
        return {};
    }
    {
        std::lock_guard<std::mutex> hold(records_lock_);
        records_ = std::move(loaded);
        fragments_.clear();
    }
    index_records();
    // The map names records by the index stored in them, so it holds for the records kept
    // whichever were dropped; its check is over the file's bytes as they were read.
    raw_fragment_map fragments;
    const raw_fragment_map_e status =
        load_fragment_map(path, static_cast<uint64_t>(in.size()), crc, dropped, fragments);
    {
        std::lock_guard<std::mutex> hold(records_lock_);
        fragments_ = std::move(fragments);
    }
    fragment_map_status_ = status;
    // Known by its path only, until set_volume hands over the listed record of that path.
    volume_ = volume_item_s{};
    volume_.volume_path = device;
    device_path_ = device;
    return device;
}

raw_fragment_map_e raw_recovery_c::load_fragment_map(const QString& path, uint64_t sav_size,
                                                     uint32_t sav_crc,
                                                     const std::vector<uint64_t>& dropped,
                                                     raw_fragment_map& out) const {
    QFile in(path + QLatin1String(raw_fragment_suffix));
    if (!in.exists()) {
        return raw_fragment_map_e::missing;
    }
    // Never more entries than stored records: a larger file is not read at all.
    const qint64 most =
        static_cast<qint64>(raw_fragment_header_bytes + 4 + stored_ * raw_fragment_entry_bytes);
    if (!in.open(QIODevice::ReadOnly) || in.size() > most) {
        return raw_fragment_map_e::invalid;
    }
    QByteArray bytes = in.readAll();
    if (raw_fragment_map_parse(bytes, sav_size, sav_crc, out) != raw_fragment_map_e::loaded) {
        return raw_fragment_map_e::invalid;
    }
    for (auto entry = out.begin(); entry != out.end();) {
        const auto& [index, fragment] = *entry;
        const raw_record_s* record = find_record(index);
        if (!record && std::find(dropped.begin(), dropped.end(), index) != dropped.end()) {
            entry = out.erase(entry);  // the record was left out as damaged: so is its piece
            continue;
        }
        if (!record || fragment.first_size >= record->size ||
            fragment.second_start > UINT64_MAX - record->size) {
            out.clear();
            return raw_fragment_map_e::invalid;
        }
        ++entry;
    }
    return raw_fragment_map_e::loaded;
}

bool raw_recovery_c::fits_device(const raw_record_s& record, uint64_t device_bytes) const {
    const auto fits = [device_bytes](uint64_t start, uint64_t size) {
        return start < device_bytes && size <= device_bytes - start;
    };
    const auto fragment = fragments_.find(record.index);
    if (fragment == fragments_.end() || fragment->second.first_size >= record.size) {
        return fits(record.start_offset, record.size);
    }
    return fits(record.start_offset, fragment->second.first_size) &&
           fits(fragment->second.second_start, record.size - fragment->second.first_size);
}

int32_t raw_recovery_c::drop_records_past(uint64_t device_bytes) {
    std::vector<raw_record_s> kept;
    kept.reserve(records_.size());
    std::vector<uint64_t> gone;
    for (const raw_record_s& record : records_) {
        if (fits_device(record, device_bytes)) {
            kept.push_back(record);
        } else {
            gone.push_back(record.index);
            ++rejected_;
        }
    }
    if (kept.size() != records_.size()) {
        {
            std::lock_guard<std::mutex> hold(records_lock_);
            records_ = std::move(kept);
        }
        index_records();
        // Entries are keyed by the stored index: those of the records kept stay as they are.
        std::lock_guard<std::mutex> hold(records_lock_);
        for (uint64_t index : gone) {
            if (!find_record(index)) {
                fragments_.erase(index);
            }
        }
    }
    return rejected_ > raw_result_tolerated_rejections ? -1 : 0;
}

uint64_t raw_recovery_c::records_end() const {
    uint64_t end = 0;
    for (const raw_record_s& record : records_) {
        end = std::max(end, record.start_offset + record.size);
        const auto fragment = fragments_.find(record.index);
        if (fragment != fragments_.end() && fragment->second.first_size < record.size) {
            end = std::max(
                end, fragment->second.second_start + record.size - fragment->second.first_size);
        }
    }
    return end;
}

void raw_recovery_c::index_records() {
    std::map<std::string, std::vector<uint64_t>> groups;
    std::unordered_map<uint64_t, size_t> positions;
    bool indexes_are_positions = true;
    for (size_t i = 0; i < records_.size(); ++i) {
        indexes_are_positions = indexes_are_positions && records_[i].index == i;
        groups[raw_record_extension(records_[i])].push_back(records_[i].index);
    }
    if (!indexes_are_positions) {
        for (size_t i = 0; i < records_.size(); ++i) {
            positions.emplace(records_[i].index, i);
        }
    }
    finds_so_far_.store(records_.size());
    by_extension_ = std::move(groups);
    position_of_ = std::move(positions);
}
