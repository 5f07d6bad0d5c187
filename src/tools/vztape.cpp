// vztape: what a VZ program file, a tape's byte stream (.cas) or a tape's
// audio (.wav) holds, and conversion between them: audio that a VZ200 or a
// VZ300 loads with CLOAD, and programs back from a digitized tape.
//
// The input's kind is taken from its content, the output's from its name.
// Everything is read and checked before the output is touched, and the
// output is written whole through the safe writer or not at all. Each
// failure is a single line on standard error and exit status 1.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

#include "io/fatal.h"
#include "io/fileio.h"
#include "io/loadfile.h"
#include "io/savefile.h"
#include "media/tape.h"
#include "media/tapedecode.h"
#include "media/tapeencode.h"
#include "media/wav.h"
#include "program/vzfile.h"

namespace {

constexpr std::size_t HEADBLOCK = 65536;
constexpr std::size_t LINEMAX = 256;
constexpr std::size_t PATHMAX = 4096;
// Progress once this many seconds of audio have gone by.
constexpr double PROGRESS_SECONDS = 30;

enum class kind { vz, cas, wav };

struct options {
	bool all = false;		// -a: each program to a numbered .vz
	bool force = false;		// -f: a .vz despite a bad checksum
	long program = 0;		// -p N, from 1; 0 when not given
	tape_audio audio{TAPE_RATE_DEFAULT, TAPE_BITS_DEFAULT, VZ200_HZ, false};
};

options opt;
const char *inpath, *outpath;
unsigned char filebuf[TAPE_MAX + 1];
std::size_t filelen;
unsigned char streambuf[TAPE_MAX];
unsigned char nodoubt[TAPE_MAX];
unsigned char *stream = streambuf, *doubt = nodoubt;
std::size_t streamlen;
bool audio;			// the input was audio
tape_capture captured;
tape_recording recs[TAPE_RECMAX];
std::size_t burst_of[TAPE_RECMAX];
bool mended[TAPE_RECMAX];
std::size_t nrecs;
wav_reader wr;
float ch0[WAV_FRAMES], ch1[WAV_FRAMES];

[[noreturn]] void
usage(const char *argv0)
{
	fail("Usage: %s [-aef] [-b bits] [-m vz200|vz300] [-p program] "
	    "[-r rate] file [out.vz|out.cas|out.wav]\n", argv0);
}

long
number(const char *s, long lo, long hi, const char *argv0)
{
	char *end;
	errno = 0;
	long v = std::strtol(s, &end, 10);
	if (*s == '\0' || *end != '\0' || errno != 0 || v < lo || v > hi)
		usage(argv0);
	return v;
}

// Options first, then one or two names; "--" ends the options.
int
parse_options(int argc, char *argv[])
{
	const char *argv0 = argc > 0 ? argv[0] : "vztape";
	int i = 1;

	for (; i < argc && argv[i][0] == '-' && argv[i][1] != '\0'; i++) {
		if (std::strcmp(argv[i], "--") == 0) {
			i++;
			break;
		}
		for (const char *o = argv[i] + 1; *o != '\0'; o++) {
			if (*o == 'a' || *o == 'e' || *o == 'f') {
				opt.all = opt.all || *o == 'a';
				opt.audio.exact = opt.audio.exact || *o == 'e';
				opt.force = opt.force || *o == 'f';
				continue;
			}
			// The value is the rest of the word or the next one.
			const char *v = o[1] != '\0' ? o + 1 : i + 1 < argc ? argv[++i] :
			    nullptr;
			if (v == nullptr)
				usage(argv0);
			if (*o == 'p') {
				opt.program = number(v, 1, TAPE_RECMAX, argv0);
			} else if (*o == 'r') {
				opt.audio.rate = static_cast<std::uint32_t>(number(v,
				    WAV_RATE_MIN, WAV_RATE_MAX, argv0));
			} else if (*o == 'b') {
				long b = number(v, 8, 16, argv0);
				if (b != 8 && b != 16)
					usage(argv0);
				opt.audio.bits = static_cast<unsigned>(b);
			} else if (*o == 'm') {
				if (std::strcmp(v, "vz200") == 0)
					opt.audio.clock = VZ200_HZ;
				else if (std::strcmp(v, "vz300") == 0)
					opt.audio.clock = VZ300_HZ;
				else
					usage(argv0);
			} else {
				usage(argv0);
			}
			break;
		}
	}
	if (argc - i < 1 || argc - i > 2)
		usage(argv0);
	inpath = argv[i];
	outpath = argc - i == 2 ? argv[i + 1] : nullptr;
	return i;
}

bool
has_extension(const char *path, const char *ext)
{
	std::size_t n = std::strlen(path), e = std::strlen(ext);
	if (n < e)
		return false;
	for (std::size_t i = 0; i < e; i++) {
		char c = path[n - e + i];
		if (c >= 'A' && c <= 'Z')
			c = static_cast<char>(c - 'A' + 'a');
		if (c != ext[i])
			return false;
	}
	return true;
}

bool
stderr_is_terminal()
{
#ifdef _WIN32
	return _isatty(_fileno(stderr)) != 0;
#else
	return isatty(STDERR_FILENO) != 0;
#endif
}

void
read_audio(std::FILE *fp)
{
	switch (wav_begin(wr, fp, filebuf, filelen)) {
	case wav_fault::none:
		break;
	case wav_fault::not_wav:
		fail("%s: not a WAV file\n", inpath);
	case wav_fault::unsupported:
		fail("%s: unsupported WAV format (%s)\n", inpath, wr.detail);
	case wav_fault::no_samples:
		fail("%s: no audio samples\n", inpath);
	case wav_fault::read:
		fail("%s: %s\n", inpath, std::strerror(wr.error));
	}
	bool progress = stderr_is_terminal();
	double next = PROGRESS_SECONDS * wr.fmt.rate;
	decode_begin(wr.fmt.rate, wr.fmt.channels, opt.audio.clock);
	for (std::size_t got; (got = wav_frames(wr, ch0, ch1)) > 0;) {
		decode_feed(ch0, ch1, got);
		if (progress && static_cast<double>(wr.frames) >= next) {
			std::fprintf(stderr, "\rvztape: %s: %.0f s of audio read",
			    inpath, static_cast<double>(wr.frames) / wr.fmt.rate);
			next += PROGRESS_SECONDS * wr.fmt.rate;
		}
	}
	if (progress && next > PROGRESS_SECONDS * wr.fmt.rate)
		std::fputs("\n", stderr);
	if (wr.error != 0)
		fail("%s: %s\n", inpath, std::strerror(wr.error));
	if (wr.frames == 0)
		fail("%s: no audio samples\n", inpath);
	captured = decode_finish();
	if (captured.overflow)
		fail("%s: more than %zu bytes of recordings\n", inpath, TAPE_MAX);
	stream = captured.bytes;
	doubt = captured.doubt;
	streamlen = captured.n;
	audio = true;
}

// A program file goes on tape as CSAVE would save it.
void
record_program()
{
	if (filelen < VZF_HEADERSIZE)
		fail("%s: too short\n", inpath);
	vzfile vzf = vzfile_from_bytes(filebuf);
	std::size_t len = filelen - VZF_HEADERSIZE;
	unsigned start = vzfile_startaddr(vzf);
	if (len == 0)
		fail("%s: no body (the loader would read 65,536 bytes)\n", inpath);
	// The end address follows the last byte and must fit in 16 bits:
	// FF00 with 256 bytes would end at 0000, below its start.
	if (start + len > TAPE_ADDRMAX)
		fail("%s: body runs past FFFF\n", inpath);
	// Every name a program file holds fits on tape.
	static_assert(VZF_NAMEMAX <= TAPE_NAMEMAX, "a .vz name the loader skips");
	std::size_t namelen = vzfile_namelen(vzf);
	auto type = static_cast<unsigned char>(vzf.vzf_type);
	streamlen = tape_record(vzf.vzf_filename, namelen,
	    type, start,
	    filebuf + VZF_HEADERSIZE, len, streambuf, sizeof streambuf);
	for (std::size_t i = namelen; i < VZF_NAMEMAX; i++)
		if (vzf.vzf_filename[i] != '\0' && outpath != nullptr) {
			std::fprintf(stderr, "%s: the bytes after the name's "
			    "NUL do not go on tape\n", inpath);
			break;
		}
	// Written as it is, for it is what the file holds; but say that the
	// machine will not load it.
	if (type != TAPE_TYPE_BASIC && type != TAPE_TYPE_CODE && outpath != nullptr)
		std::fprintf(stderr, "%s: type %02X: CLOAD passes over it (it loads "
		    "F0 BASIC and F1 code)\n", inpath, type);
}

void
read_input()
{
	std::FILE *fp = open_input(inpath);
	long got = read_fully(fp, filebuf, HEADBLOCK);

	if (got < 0)
		fail("%s: %s\n", inpath, std::strerror(errno));
	filelen = static_cast<std::size_t>(got);
	if (wav_signature(filebuf, filelen) || has_extension(inpath, ".wav")) {
		read_audio(fp);
		return;
	}
	if (filelen == HEADBLOCK) {
		got = read_fully(fp, filebuf + HEADBLOCK, sizeof filebuf - HEADBLOCK);
		if (got < 0)
			fail("%s: %s\n", inpath, std::strerror(errno));
		filelen += static_cast<std::size_t>(got);
		if (filelen > TAPE_MAX)
			fail("%s: more than %zu bytes of recordings\n", inpath, TAPE_MAX);
	}
	if (fp != stdin)
		std::fclose(fp);
	std::int32_t magic = filelen >= 4 ? vzfile_from_bytes(filebuf).vzf_magic : 0;
	bool signed_vz = filelen >= 4 && vzfile_is_signature(magic);
	if (has_extension(inpath, ".vz") || (signed_vz && filelen >= VZF_HEADERSIZE)) {
		if (filelen >= 4 && !signed_vz)
			fail("%s: not a VZ file\n", inpath);
		record_program();
		return;
	}
	std::memcpy(streambuf, filebuf, filelen);
	streamlen = filelen;
}

void
find_recordings()
{
	if (audio) {
		nrecs = capture_recordings(captured, recs, TAPE_RECMAX, burst_of,
		    mended);
	} else {
		nrecs = tape_parse(stream, streamlen, recs, TAPE_RECMAX);
	}
	std::size_t skipped = tape_long_names(stream, streamlen);
	if (nrecs > 0) {
		if (skipped > 0)
			std::fprintf(stderr, "%s: %zu more with a name over %zu bytes, "
			    "which CLOAD passes over\n", inpath, skipped, TAPE_NAMEMAX);
		return;
	}
	if (skipped > 0)
		fail("%s: no VZ recording that loads: a name over %zu bytes, which "
		    "CLOAD passes over\n", inpath, TAPE_NAMEMAX);
	if (tape_looks_foreign(stream, streamlen))
		fail("%s: no VZ recording (it looks like another machine's tape)\n",
		    inpath);
	fail("%s: no VZ recording\n", inpath);
}

bool
damaged(const tape_recording &r)
{
	return !recording_good(r) || r.backwards;
}

const char *
type_name(unsigned char type, char *buf, std::size_t size)
{
	if (type == TAPE_TYPE_BASIC)
		return "BASIC";
	if (type == TAPE_TYPE_CODE)
		return "code";
	std::snprintf(buf, size, "type %02X", type);
	return buf;
}

// The name as text: printable characters as they are, others in hex.
const char *
printable_name(const tape_recording &r, char *buf, std::size_t size)
{
	std::size_t o = 0;
	for (std::size_t i = 0; i < r.namelen && o + 5 < size; i++) {
		auto c = static_cast<unsigned char>(r.name[i]);
		if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\')
			buf[o++] = static_cast<char>(c);
		else
			o += static_cast<std::size_t>(std::snprintf(buf + o, size - o,
			    "\\x%02X", c));
	}
	buf[o] = '\0';
	return buf;
}

// Adds text to the line, as much as fits.
void
add(char *line, std::size_t size, const char *text)
{
	std::size_t o = std::strlen(line);
	while (*text != '\0' && o + 1 < size)
		line[o++] = *text++;
	line[o] = '\0';
}

// How much of a recording cut short arrived.
void
cut_text(const tape_recording &r, char *buf, std::size_t size)
{
	if (!r.addressed)
		std::snprintf(buf, size, " cut before its addresses");
	else if (r.got == r.length)
		std::snprintf(buf, size, " cut before its checksum");
	else
		std::snprintf(buf, size, " cut: %zu of %zu bytes arrived", r.got,
		    r.length);
}

// One line a recording: number, name, type, addresses, bytes, checksum;
// for audio where it starts, its speed, its polarity and doubtful bytes.
void
describe(std::size_t i)
{
	const tape_recording &r = recs[i];
	char line[LINEMAX], part[LINEMAX], type[16], name[4 * TAPE_NAMEMAX + 1];

	std::snprintf(line, sizeof line, "%zu \"%s\" %s", i + 1,
	    printable_name(r, name, sizeof name), type_name(r.type, type, sizeof type));
	if (!r.addressed)
		std::snprintf(part, sizeof part, " cut before its addresses");
	else if (r.backwards)
		std::snprintf(part, sizeof part, " %04X-%04X end below start", r.start,
		    r.end);
	else
		std::snprintf(part, sizeof part, " %04X-%04X %zu bytes", r.start, r.end,
		    r.length);
	add(line, sizeof line, part);
	part[0] = '\0';
	if (r.addressed && !r.backwards && !r.summed)
		cut_text(r, part, sizeof part);
	else if (recording_good(r))
		std::snprintf(part, sizeof part, " checksum %04X right", r.stored);
	else if (r.summed && r.stored == r.computed && r.unproven)
		std::snprintf(part, sizeof part,
		    " checksum %04X right but unproven: too many doubtful bits", r.stored);
	else if (r.summed && r.stored == r.computed)
		std::snprintf(part, sizeof part,
		    " checksum %04X right but sync, type or name doubtful", r.stored);
	else if (r.summed)
		std::snprintf(part, sizeof part, " checksum %04X wrong, computed %04X",
		    r.stored, r.computed);
	add(line, sizeof line, part);
	if (audio) {
		const tape_burst &b = captured.bursts[burst_of[i]];
		// A recording that follows another without a break shares its
		// burst: it starts as long after the burst as the bytes before
		// it take to play.
		double at = b.start;
		if (r.at > b.at)
			at += static_cast<double>(tape_tstates(stream + b.at, r.at - b.at)) /
			    opt.audio.clock / b.speed;
		// In tenths of a percent, and no "-0.0".
		double pct = std::floor((b.speed - 1) * 1000 + 0.5) / 10;
		std::snprintf(part, sizeof part, ", at %.2f s, speed %+.1f%%, %s polarity",
		    at, pct == 0 ? 0.0 : pct, b.inverted ? "inverted" : "normal");
		add(line, sizeof line, part);
		if (b.channel == 1)
			add(line, sizeof line, ", right channel");
		if (mended[i])
			add(line, sizeof line, ", mended through the checksum");
		std::size_t d = tape_doubtful(doubt, r);
		if (d > 0) {
			std::snprintf(part, sizeof part, ", %zu doubtful byte%s", d,
			    d == 1 ? "" : "s");
			add(line, sizeof line, part);
		}
	}
	std::printf("%s\n", line);
}

int
describe_all()
{
	int status = 0;
	for (std::size_t i = 0; i < nrecs; i++) {
		describe(i);
		if (damaged(recs[i]))
			status = 1;
	}
	if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
		fail("write error: %s\n", std::strerror(errno_or_eio()));
	return status;
}

[[noreturn]] void
fail_write(const char *path, const save_result &r)
{
	fail("%s: cannot write: %s\n", path, std::strerror(r.error));
}

save_result written;

bool
to_file(void *, const unsigned char *bytes, std::size_t n)
{
	written = save_write(bytes, n);
	return written.fault == save_fault::none;
}

void
write_audio()
{
	save_result r = save_open(outpath);
	if (r.fault != save_fault::none)
		fail_write(outpath, r);
	// A failed write has abandoned the file already.
	if (!encode_wav(stream, streamlen, opt.audio, to_file, nullptr))
		fail_write(outpath, written);
	r = save_close();
	if (r.fault != save_fault::none)
		fail_write(outpath, r);
}

// A recording as a program file: the tape name cut to the field, the type,
// the start address, the data.
std::size_t
program_file(const tape_recording &r, unsigned char *out)
{
	vzfile vzf{};
	vzf.vzf_magic = VZF_MAGIC;
	std::memcpy(vzf.vzf_filename, r.name, r.namelen < VZF_NAMEMAX ? r.namelen :
	    VZF_NAMEMAX);
	vzf.vzf_type = static_cast<std::int8_t>(r.type);
	vzf.vzf_startaddr_l = static_cast<std::uint8_t>(r.start & 0xFF);
	vzf.vzf_startaddr_h = static_cast<std::uint8_t>(r.start >> 8 & 0xFF);
	vzfile_to_bytes(vzf, out);
	std::memcpy(out + VZF_HEADERSIZE, stream + r.data, r.length);
	return VZF_HEADERSIZE + r.length;
}

void
check_program(std::size_t i)
{
	const tape_recording &r = recs[i];
	if (!r.addressed || (!r.backwards && !r.summed)) {
		char cut[LINEMAX];
		cut_text(r, cut, sizeof cut);
		fail("%s: recording %zu%s\n", inpath, i + 1, cut);
	}
	if (r.backwards)
		fail("%s: recording %zu ends below its start\n", inpath, i + 1);
	if (r.unproven && r.stored == r.computed && !opt.force)
		fail("%s: recording %zu unproven: too many doubtful bits for its "
		    "checksum (-f writes it anyway)\n", inpath, i + 1);
	if (r.unsure_head && r.stored == r.computed && !opt.force)
		fail("%s: recording %zu sync, type or name doubtful (-f writes it "
		    "anyway)\n", inpath, i + 1);
	if (!recording_good(r) && !opt.force)
		fail("%s: recording %zu bad checksum: stored %04X, computed %04X "
		    "(-f writes it anyway)\n", inpath, i + 1, r.stored, r.computed);
}

// OUT with the program's number before its extension: game.vz, game-2.vz.
void
numbered(char *buf, std::size_t size, std::size_t i)
{
	std::size_t n = std::strlen(outpath);
	std::size_t stem = has_extension(outpath, ".vz") ? n - 3 : n;
	if (n + 24 > size)
		fail("%s: name too long\n", outpath);
	std::snprintf(buf, size, "%.*s-%zu%s", static_cast<int>(stem), outpath, i + 1,
	    outpath + stem);
}

void
write_programs()
{
	static unsigned char vz[VZF_HEADERSIZE + TAPE_WRAPLEN];
	static char path[PATHMAX];
	std::size_t first = 0, last = nrecs;

	if (opt.program > 0) {
		if (static_cast<std::size_t>(opt.program) > nrecs)
			fail("%s: no recording %ld: the tape holds %zu\n", inpath,
			    opt.program, nrecs);
		first = static_cast<std::size_t>(opt.program) - 1;
		last = first + 1;
	} else if (nrecs > 1 && !opt.all) {
		fail("%s: the tape holds %zu programs: choose one with -p, or -a for "
		    "each\n", inpath, nrecs);
	}
	// Every program is checked before the first file is written.
	for (std::size_t i = first; i < last; i++)
		check_program(i);
	for (std::size_t i = first; i < last; i++) {
		const char *to = outpath;
		if (opt.all && opt.program == 0 && nrecs > 1) {
			numbered(path, sizeof path, i);
			to = path;
		}
		save_result r = save_file(to, vz, program_file(recs[i], vz));
		if (r.fault != save_fault::none)
			fail_write(to, r);
	}
}

} // namespace

int
main(int argc, char *argv[])
{
	parse_options(argc, argv);
	kind out = kind::cas;
	if (outpath != nullptr) {
		if (has_extension(outpath, ".vz"))
			out = kind::vz;
		else if (has_extension(outpath, ".wav"))
			out = kind::wav;
		else if (!has_extension(outpath, ".cas"))
			fail("%s: not a .vz, .cas or .wav name\n", outpath);
	}
	read_input();
	find_recordings();
	if (outpath == nullptr)
		return describe_all();
	if (out == kind::vz) {
		write_programs();
	} else if (out == kind::wav) {
		write_audio();
	} else {
		save_result r = save_file(outpath, stream, streamlen);
		if (r.fault != save_fault::none)
			fail_write(outpath, r);
	}
	return 0;
}
