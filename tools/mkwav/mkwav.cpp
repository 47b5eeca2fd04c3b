// Writes the monitor's three sound cues as 16-bit mono PCM wave files.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// All output is mono 16-bit at this rate, which makes the header's byte rate kRate * 2 = 44100.
constexpr int kRate = 22050;

struct Note {
    double freq;  // 0 = silence
    double secs;
};

// Little-endian, lowest byte first: 44 is written as 2C 00 00 00.
void put32(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put16(std::vector<uint8_t>& b, uint16_t v)
{
    b.push_back(static_cast<uint8_t>(v));
    b.push_back(static_cast<uint8_t>(v >> 8));
}

// Each note is a sine with a soft attack and an exponential decay; `chord`
// plays all notes at once instead of one after another.
std::vector<int16_t> render(const std::vector<Note>& notes, bool chord)
{
    std::vector<int16_t> out;
    // The attack rises linearly over the first 10 ms (at 5 ms it is 0.5). The decay then falls by
    // e^-3 over the note's length, ending near 5 % of full.
    auto envelope = [](double t, double len) {
        const double attack = std::min(1.0, t / 0.01);
        return attack * std::exp(-3.0 * t / len);
    };
    if (chord) {
        // A chord takes its length from the first note; the other notes' secs are not read.
        const double len = notes.front().secs;
        const int n = static_cast<int>(len * kRate);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kRate;
            double s = 0;
            for (const Note& note : notes)
                s += std::sin(2 * M_PI * note.freq * t);
            // Dividing the sum by the note count keeps it within ±1, so the ×12000 scale stays
            // inside the int16 range.
            s = s / notes.size() * envelope(t, len);
            out.push_back(static_cast<int16_t>(s * 12000));
        }
        return out;
    }
    for (const Note& note : notes) {
        const int n = static_cast<int>(note.secs * kRate);
        for (int i = 0; i < n; ++i) {
            const double t = static_cast<double>(i) / kRate;
            // A freq of 0 gives silence of the note's length.
            const double s = note.freq > 0 ? std::sin(2 * M_PI * note.freq * t) * envelope(t, note.secs) : 0.0;
            out.push_back(static_cast<int16_t>(s * 12000));
        }
    }
    return out;
}

bool write(const std::string& path, const std::vector<int16_t>& pcm)
{
    std::vector<uint8_t> b;
    const uint32_t dataBytes = static_cast<uint32_t>(pcm.size() * 2);
    b.insert(b.end(), {'R', 'I', 'F', 'F'});
    // The RIFF size counts everything after its own 8 bytes: the 36 header bytes that follow, plus
    // the data.
    put32(b, 36 + dataBytes);
    b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
    // fmt chunk: 16 bytes long, format 1 (PCM), 1 channel, the rate, the byte rate, 2 bytes per
    // sample frame and 16 bits per sample.
    put32(b, 16);
    put16(b, 1);
    put16(b, 1);
    put32(b, kRate);
    put32(b, kRate * 2);
    put16(b, 2);
    put16(b, 16);
    b.insert(b.end(), {'d', 'a', 't', 'a'});
    put32(b, dataBytes);
    for (int16_t s : pcm)
        put16(b, static_cast<uint16_t>(s));
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    const bool ok = std::fwrite(b.data(), 1, b.size(), f) == b.size();
    // fclose is checked too, since buffered bytes can still fail to be written when the file
    // closes.
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: mkwav <folder>\n");
        return 2;
    }
    const std::string dir = argv[1];
    // Each write is called before "&& ok", so all three files are attempted even after a failure,
    // and any failure makes the exit status 1.
    bool ok = write(dir + "/CHIMES.WAV", render({{1046.5, 0.18}, {1318.5, 0.18}, {1568.0, 0.35}}, false));
    ok = write(dir + "/CHORD.WAV", render({{523.25, 0.6}, {659.25, 0.6}, {783.99, 0.6}}, true)) && ok;
    ok = write(dir + "/start.wav", render({{392.0, 0.12}, {523.25, 0.12}, {659.25, 0.25}}, false)) && ok;
    return ok ? 0 : 1;
}
