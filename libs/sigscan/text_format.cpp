// Text without a magic number: scripts ("#!"), XML, HTML, SVG and JSON that begin with a
// recognised head, and any text that begins with a UTF-8 byte-order mark. A find runs while
// the bytes are text (UTF-8 without control characters other than tab, line and page breaks)
// and ends at the first zero byte; where the text runs into bytes that are not text, it ends
// after its last complete line (or its closing brace or tag), which is where a text file
// written by a program ends. It never runs into another recognised file.
#include <cstring>
#include <string>
#include <string_view>

#include "libs/sigscan/format_readers.h"

namespace {

constexpr uint8_t utf8_bom[3] = {0xEF, 0xBB, 0xBF};
constexpr size_t shebang_max_line = 256;
constexpr size_t json_max_key = 256;
constexpr size_t markup_root_search = 4096;  // where an XML file's root element is looked for
constexpr size_t text_chunk_bytes = 256 * 1024;

enum class text_kind_e { none, script, xml, html, svg, json, plain };

bool is_space(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool starts_with_nocase(const uint8_t* p, size_t n, std::string_view word) {
    if (n < word.size()) {
        return false;
    }
    for (size_t i = 0; i < word.size(); ++i) {
        uint8_t c = p[i];
        if (c >= 'A' && c <= 'Z') {
            c = static_cast<uint8_t>(c - 'A' + 'a');
        }
        if (c != static_cast<uint8_t>(word[i])) {
            return false;
        }
    }
    return true;
}

// Length of the text character at p (1 to 4 bytes), or 0 when p does not start one: a byte
// that is not UTF-8, a control character, or a sequence cut by the end of the n bytes.
size_t text_char(const uint8_t* p, size_t n) {
    const uint8_t c = p[0];
    if (c >= 0x20 && c < 0x7F) {
        return 1;
    }
    if (c < 0x80) {
        return c == '\t' || c == '\n' || c == '\r' || c == '\f' ? 1 : 0;
    }
    size_t length = 0;
    uint8_t low = 0x80;
    uint8_t high = 0xBF;
    if (c == 0xC2) {
        length = 2;
        low = 0xA0;  // U+0080 to U+009F are control characters
    } else if (c > 0xC2 && c <= 0xDF) {
        length = 2;
    } else if (c == 0xE0) {
        length = 3;
        low = 0xA0;
    } else if (c == 0xED) {
        length = 3;
        high = 0x9F;  // no UTF-16 surrogates
    } else if (c >= 0xE1 && c <= 0xEF) {
        length = 3;
    } else if (c == 0xF0) {
        length = 4;
        low = 0x90;
    } else if (c >= 0xF1 && c <= 0xF3) {
        length = 4;
    } else if (c == 0xF4) {
        length = 4;
        high = 0x8F;
    } else {
        return 0;
    }
    if (n < length || p[1] < low || p[1] > high) {
        return 0;
    }
    for (size_t i = 2; i < length; ++i) {
        if (p[i] < 0x80 || p[i] > 0xBF) {
            return 0;
        }
    }
    return length;
}

// "#!" and an interpreter path on a line of its own.
bool shebang_head(const uint8_t* p, size_t n) {
    size_t i = 2;
    if (i < n && p[i] == ' ') {
        ++i;
    }
    if (i >= n || p[i] != '/') {
        return false;
    }
    for (; i < n && i < shebang_max_line; ++i) {
        if (p[i] == '\n') {
            return true;
        }
        if (text_char(p + i, n - i) != 1) {
            return false;
        }
    }
    return false;
}

// "{", then the first key of an object and its colon.
bool json_head(const uint8_t* p, size_t n) {
    size_t i = 1;
    while (i < n && is_space(p[i])) {
        ++i;
    }
    if (i >= n || p[i] != '"') {
        return false;
    }
    for (size_t key = ++i; i < n && i - key < json_max_key; ++i) {
        if (p[i] == '\\') {
            ++i;
            continue;
        }
        if (p[i] == '"') {
            ++i;
            while (i < n && is_space(p[i])) {
                ++i;
            }
            return i < n && p[i] == ':';
        }
        if (p[i] < 0x20) {
            return false;
        }
    }
    return false;
}

// The kind of text these first bytes start, or none.
text_kind_e head_kind(const uint8_t* p, size_t n) {
    if (n >= 2 && p[0] == '#' && p[1] == '!') {
        return shebang_head(p, n) ? text_kind_e::script : text_kind_e::none;
    }
    if (n >= 6 && std::memcmp(p, "<?xml", 5) == 0 && is_space(p[5])) {
        return text_kind_e::xml;
    }
    if (starts_with_nocase(p, n, "<!doctype") && n > 10 && is_space(p[9])) {
        size_t i = 9;
        while (i < n && is_space(p[i])) {
            ++i;
        }
        return starts_with_nocase(p + i, n - i, "html") ? text_kind_e::html : text_kind_e::none;
    }
    if (starts_with_nocase(p, n, "<html") && n > 5 && (is_space(p[5]) || p[5] == '>')) {
        return text_kind_e::html;
    }
    if (n > 4 && std::memcmp(p, "<svg", 4) == 0 && (is_space(p[4]) || p[4] == '>')) {
        return text_kind_e::svg;
    }
    if (n >= 1 && p[0] == '{') {
        return json_head(p, n) ? text_kind_e::json : text_kind_e::none;
    }
    return text_kind_e::none;
}

bool has_bom(const uint8_t* p, size_t n) {
    return n >= sizeof utf8_bom && std::memcmp(p, utf8_bom, sizeof utf8_bom) == 0;
}

// The head's kind; text after a byte-order mark is plain unless it starts a known head.
text_kind_e file_kind(const uint8_t* p, size_t n) {
    if (has_bom(p, n)) {
        text_kind_e inner = head_kind(p + sizeof utf8_bom, n - sizeof utf8_bom);
        return inner == text_kind_e::none ? text_kind_e::plain : inner;
    }
    return head_kind(p, n);
}

bool text_probe(const uint8_t* p, size_t n) {
    text_kind_e kind = file_kind(p, n);
    if (kind == text_kind_e::none) {
        return false;
    }
    // The first bytes must be text too (a head followed by binary data is not a text file),
    // unless a very short file has already ended a line, a tag or an object.
    size_t check = std::min<size_t>(n, 64);
    bool closed = false;
    for (size_t i = 0; i < check;) {
        size_t length = text_char(p + i, n - i);
        if (length == 0) {
            return p[i] == 0 || closed;
        }
        closed = closed || p[i] == '\n' || p[i] == '>' || p[i] == '}';
        i += length;
    }
    return true;
}

std::string script_extension(const uint8_t* p, size_t n) {
    // The interpreter's name, or the program "env" runs.
    std::string line(reinterpret_cast<const char*>(p), std::min(n, shebang_max_line));
    line = line.substr(0, line.find('\n'));
    size_t path = line.find('/');
    size_t name_end = line.find_first_of(" \t\r", path);
    std::string program = line.substr(path, name_end - path);
    program = program.substr(program.rfind('/') + 1);
    if (program == "env" && name_end != std::string::npos) {
        size_t word = line.find_first_not_of(" \t", name_end);
        if (word != std::string::npos && line.compare(word, 2, "-S") == 0) {
            word = line.find_first_not_of(" \t", word + 2);
        }
        if (word != std::string::npos) {
            program = line.substr(word, line.find_first_of(" \t\r", word) - word);
        }
    }
    if (program == "sh" || program == "bash" || program == "dash" || program == "zsh" ||
        program == "ksh" || program == "ash") {
        return "sh";
    }
    if (program.rfind("python", 0) == 0) {
        return "py";
    }
    if (program == "perl") {
        return "pl";
    }
    return "txt";
}

// The root element of an XML file: an SVG or XHTML document is named so.
std::string xml_extension(const uint8_t* p, size_t n) {
    for (size_t i = 0; i + 1 < n; ++i) {
        if (p[i] != '<' || p[i + 1] == '?' || p[i + 1] == '!') {
            continue;
        }
        if (head_kind(p + i, n - i) == text_kind_e::svg) {
            return "svg";
        }
        if (starts_with_nocase(p + i, n - i, "<html")) {
            return "html";
        }
        return "xml";
    }
    return "xml";
}

// Text with a byte-order mark and no other head: a table when its first two lines hold the
// same number of commas or semicolons (at least one).
std::string plain_extension(const uint8_t* p, size_t n) {
    size_t counts[2][2] = {{0, 0}, {0, 0}};
    size_t line = 0;
    for (size_t i = sizeof utf8_bom; i < n && line < 2; ++i) {
        if (p[i] == '\n') {
            ++line;
        } else if (p[i] == ',') {
            ++counts[line][0];
        } else if (p[i] == ';') {
            ++counts[line][1];
        }
    }
    if (line == 2) {
        for (size_t k = 0; k < 2; ++k) {
            if (counts[0][k] > 0 && counts[0][k] == counts[1][k]) {
                return "csv";
            }
        }
    }
    return "txt";
}

std::string kind_extension(text_kind_e kind, const uint8_t* p, size_t n) {
    size_t skip = has_bom(p, n) ? sizeof utf8_bom : 0;
    switch (kind) {
        case text_kind_e::script:
            return script_extension(p + skip, n - skip);
        case text_kind_e::xml:
            return xml_extension(p + skip, n - skip);
        case text_kind_e::html:
            return "html";
        case text_kind_e::svg:
            return "svg";
        case text_kind_e::json:
            return "json";
        case text_kind_e::plain:
            return plain_extension(p, n);
        case text_kind_e::none:
            break;
    }
    return "txt";
}

// What the walk over the text has seen.
struct text_walk_s {
    text_kind_e kind = text_kind_e::none;
    uint64_t line_end = 0;    // just after the last line break
    uint64_t markup_end = 0;  // just after the last '>'
    uint64_t json_end = 0;    // just after the last closing brace at the outer level
    int json_depth = 0;
    bool json_string = false;
    bool json_escape = false;
    bool json_broken = false;

    void see(uint8_t c, uint64_t at) {
        if (c == '\n') {
            line_end = at + 1;
        } else if (c == '>') {
            markup_end = at + 1;
        }
        if (kind != text_kind_e::json || json_broken) {
            return;
        }
        if (json_string) {
            if (json_escape) {
                json_escape = false;
            } else if (c == '\\') {
                json_escape = true;
            } else if (c == '"') {
                json_string = false;
            }
        } else if (c == '"') {
            json_string = true;
        } else if (c == '{' || c == '[') {
            ++json_depth;
        } else if (c == '}' || c == ']') {
            if (--json_depth < 0) {
                json_broken = true;
            } else if (json_depth == 0) {
                json_end = at + 1;
            }
        }
    }

    // Where the text ends when the bytes after it are not text: after its last line, or for
    // markup and JSON after its last tag or outer closing brace when that comes later.
    uint64_t clean_end() const {
        uint64_t end = line_end;
        if (kind == text_kind_e::xml || kind == text_kind_e::html || kind == text_kind_e::svg) {
            end = std::max(end, markup_end);
        }
        if (kind == text_kind_e::json && !json_broken) {
            end = std::max(end, json_end);
        }
        return end;
    }
};

// Whether the zero byte at `at` starts the zero-filled rest of its sector, as file systems
// leave it after a file's last byte (a single zero amid noise does not end a text).
bool zero_slack(carve_view_c& view, uint64_t at) {
    uint64_t boundary = sc_align_sector(view.start() + at + 1) - view.start();
    size_t got = 0;
    const uint8_t* p = view.span(at, static_cast<size_t>(boundary - at), got);
    for (size_t i = 0; i < got; ++i) {
        if (p[i] != 0) {
            return false;
        }
    }
    return got > 0;
}

bool text_carve(carve_view_c& view, carve_result_s& out) {
    size_t got = 0;
    const uint8_t* head = view.span(0, markup_root_search, got);
    if (!head || !text_probe(head, got)) {
        return false;
    }
    text_walk_s walk;
    walk.kind = file_kind(head, got);
    out.extension = kind_extension(walk.kind, head, got);

    uint64_t pos = 0;
    uint64_t stop = 0;
    bool zero_or_edge = true;  // stopped by a zero byte, another file or the limit
    for (;;) {
        if (view.stopped()) {
            return false;
        }
        const uint8_t* p = view.span(pos, text_chunk_bytes, got);
        if (got == 0) {
            stop = pos;  // the limit, or an unreadable sector
            break;
        }
        size_t i = 0;
        bool ended = false;
        while (i < got) {
            size_t length = text_char(p + i, got - i);
            if (length == 0) {
                // A character cut by the end of this chunk is read again with the next one.
                if (p[i] >= 0xC2 && got - i < 4 && pos + got < view.limit()) {
                    break;
                }
                ended = true;
                zero_or_edge = p[i] == 0 && zero_slack(view, pos + i);
                break;
            }
            walk.see(p[i], pos + i);
            i += length;
        }
        // Text never runs into another recognised file.
        uint64_t fence = view.next_file_start(pos, pos + i);
        if (fence != UINT64_MAX) {
            stop = fence;
            zero_or_edge = true;
            break;
        }
        if (ended || i == 0) {
            stop = pos + i;
            break;
        }
        pos += i;
    }
    uint64_t end = zero_or_edge ? stop : walk.clean_end();
    // At least one complete line, tag or object: a head alone is not a file.
    if (walk.clean_end() == 0 || end == 0) {
        return false;
    }
    out.size = end;
    return true;
}

}  // namespace

const format_reader_s text_reader = {"text", text_probe, text_carve};
