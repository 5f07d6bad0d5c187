// vztape: what a VZ program file, a tape's byte stream (.cas) or a tape's
// audio (.wav) holds, and conversion between them: audio that a VZ200 or a
// VZ300 loads with CLOAD, and programs back from a digitized tape.
//
// The inputs' kinds are taken from their content, the output's from its
// name or from -t. Everything is read and checked before the output is
// touched, and the output is written whole through the safe writer or not
// at all. Each failure is a single line on standard error and exit status
// 1. Each damaged recording carried into the output, or left out of it,
// gets a line of its own and makes the status 1, unless -f asked for the
// salvage.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "io/cli.h"
#include "io/fatal.h"
#include "io/fileid.h"
#include "io/fileio.h"
#include "io/loadfile.h"
#include "io/plural.h"
#include "io/savefile.h"
#include "media/identify.h"
#include "media/tape/tape.h"
#include "media/tape/decode.h"
#include "media/tape/encode.h"
#include "media/tape/wav.h"
#include "program/unpacking.h"
#include "program/vzfile.h"

namespace {

constexpr std::size_t HEADBLOCK = 65536;
constexpr std::size_t LINEMAX = 512;
constexpr std::size_t PATHMAX = 4096;
// Progress once this many seconds of audio have gone by.
constexpr double PROGRESS_SECONDS = 30;
// Doubtful bytes a listing line places one by one; the rest are counted.
constexpr std::size_t DOUBT_PLACES = 8;
// The most files one tape may be made of.
constexpr std::size_t INPUTMAX = TAPE_RECMAX;

const char *const SYNOPSIS[] = {
	"[-m vz200|vz300] FILE",
	"[-efn] [-b BITS] [-m vz200|vz300] [-p N] [-r RATE] [-t wav|cas|vz] "
	    "FILE... OUT",
	"-a [-f] [-m vz200|vz300] FILE... OUT",
	nullptr,
};
const cli_usage USAGE = {"vztape", SYNOPSIS};

enum class kind { none, vz, cas, wav };

struct options {
	bool all = false;		// -a: each program to a numbered .vz
	bool force = false;		// -f: damaged recordings written too
	bool keep = false;		// -n: never overwrite OUT
	long program = 0;		// -p N, from 1; 0 when not given
	kind type = kind::none;		// -t
	// The audio options given, for those that do not apply.
	bool rate = false, bits = false, exact = false, machine = false;
	tape_audio audio{TAPE_RATE_DEFAULT, TAPE_BITS_DEFAULT, VZ200_HZ, false};
};

options opt;
char *const *inputs;
std::size_t ninputs;
std::size_t programs_read;	// inputs that were program files, not tapes
const char *outpath;		// null when only listing
bool to_stdout;			// OUT is "-"
kind out = kind::none;

unsigned char filebuf[TAPE_MAX + 1];
std::size_t filelen;
// The tape as the output gets it: every input's recordings in order, with
// each byte's doubtful bits where it was read from audio.
unsigned char stream[TAPE_MAX];
unsigned char doubt[TAPE_MAX];
std::size_t streamlen;
bool any_audio;			// some input was audio

tape_capture captured;		// the last audio input's, for the listing
tape_recording recs[TAPE_RECMAX];
std::size_t burst_of[TAPE_RECMAX];
bool mended[TAPE_RECMAX];
// Each recording's input and its number there, from 1, for the messages.
std::size_t input_of[TAPE_RECMAX];
std::size_t number_in[TAPE_RECMAX];
std::size_t nrecs;
wav_reader wr;
float ch0[WAV_FRAMES], ch1[WAV_FRAMES];
int status;

bool
is(const char *a, const char *b)
{
	return std::strcmp(a, b) == 0;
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

// The kind a name forces, by its extension.
kind
kind_of_name(const char *path)
{
	if (has_extension(path, ".vz"))
		return kind::vz;
	if (has_extension(path, ".cas"))
		return kind::cas;
	if (has_extension(path, ".wav"))
		return kind::wav;
	return kind::none;
}

const char *
kind_text(kind k)
{
	return k == kind::vz ? ".vz" : k == kind::cas ? ".cas" : ".wav";
}

// "-x VALUE: REASON", for a value out of range.
[[noreturn]] void
bad_value(char letter, const char *value, const char *reason)
{
	char given[64];
	std::snprintf(given, sizeof given, "-%c %s", letter, value);
	cli_fail(given, reason);
}

void
parse_options(int argc, char *argv[])
{
	cli_options o = cli_options_start(argc, argv);

	for (int c; (c = cli_next_option(o, "ab:efm:np:r:t:")) != 0;) {
		switch (c) {
		case 'a':
			opt.all = true;
			break;
		case 'b':
			if (is(o.value, "8"))
				opt.audio.bits = 8;
			else if (is(o.value, "16"))
				opt.audio.bits = 16;
			else
				bad_value('b', o.value, "the bits are 8 or 16");
			opt.bits = true;
			break;
		case 'e':
			opt.audio.exact = opt.exact = true;
			break;
		case 'f':
			opt.force = true;
			break;
		case 'm':
			if (is(o.value, "vz200"))
				opt.audio.clock = VZ200_HZ;
			else if (is(o.value, "vz300"))
				opt.audio.clock = VZ300_HZ;
			else
				bad_value('m', o.value, "the machine is vz200 or vz300");
			opt.machine = true;
			break;
		case 'n':
			opt.keep = true;
			break;
		case 'p':
			opt.program = cli_number(o, 1, TAPE_RECMAX, "the program");
			break;
		case 'r':
			opt.audio.rate = static_cast<std::uint32_t>(cli_number(o,
			    WAV_RATE_MIN, WAV_RATE_MAX, "the rate"));
			opt.rate = true;
			break;
		case 't':
			if (is(o.value, "wav"))
				opt.type = kind::wav;
			else if (is(o.value, "cas"))
				opt.type = kind::cas;
			else if (is(o.value, "vz"))
				opt.type = kind::vz;
			else
				bad_value('t', o.value, "the kind is wav, cas or vz");
			break;
		default:
			usage_fail();
		}
	}
	int operands = argc - o.index;
	if (operands < 1 || static_cast<std::size_t>(operands) > INPUTMAX + 1)
		usage_fail();
	inputs = argv + o.index;
	ninputs = operands == 1 ? 1 : static_cast<std::size_t>(operands) - 1;
	outpath = operands > 1 ? argv[argc - 1] : nullptr;
}

// The options that shape one kind of output, refused for any other.
void
check_written_kind()
{
	if (out != kind::wav) {
		const struct {
			bool given;
			const char *name;
		} audio_only[] = {
			{opt.rate, "-r"}, {opt.bits, "-b"}, {opt.exact, "-e"},
		};
		for (const auto &c : audio_only)
			if (c.given)
				cli_fail(c.name, "applies only when writing audio (.wav)");
	}
	if (opt.all && out != kind::vz)
		cli_fail("-a", "applies only to a .vz output");
}

// The output's kind, and the options that do not apply to it refused by
// name before anything is read.
void
choose_output()
{
	if (outpath == nullptr) {
		const struct {
			bool given;
			const char *name;
		} converting[] = {
			{opt.force, "-f"}, {opt.keep, "-n"}, {opt.program > 0, "-p"},
			{opt.type != kind::none, "-t"},
		};
		for (const auto &c : converting)
			if (c.given)
				cli_fail(c.name, "applies only when converting (FILE... OUT)");
		check_written_kind();
		return;
	}
	to_stdout = is(outpath, "-");
	kind named = to_stdout ? kind::none : kind_of_name(outpath);
	if (opt.type != kind::none && named != kind::none && named != opt.type)
		fail("%s: a %s name, not %s as -t says\n", outpath, kind_text(named),
		    kind_text(opt.type));
	out = opt.type != kind::none ? opt.type : named;
	if (out == kind::none && to_stdout)
		cli_fail("-", "standard output needs -t wav, cas or vz");
	if (out == kind::none)
		fail("%s: not a .vz, .cas or .wav name (-t names the kind)\n",
		    shown_path(outpath));
	check_written_kind();
	if (opt.all && opt.program > 0)
		cli_fail("-a", "writes every program: -p chooses one");
	if (opt.all && to_stdout)
		cli_fail("-a", "writes numbered files, not standard output");
	if (opt.all && opt.keep)
		cli_fail("-n", "does not apply to -a, which never overwrites");
	if (opt.keep && to_stdout)
		cli_fail("-n", "standard output is never overwritten");
}

void
check_audio_options()
{
	if (opt.machine && !any_audio && out != kind::wav)
		cli_fail("-m", "applies only to audio, read or written");
}

[[noreturn]] void
too_much(const char *path)
{
	fail("%s: more than %zu bytes of recordings\n", path, TAPE_MAX);
}

// The recordings of an input already in stream from at, as read from a
// byte stream.
void
parse_stream(std::size_t at)
{
	std::size_t n = tape_parse(stream + at, streamlen - at, recs + nrecs,
	    TAPE_RECMAX - nrecs);
	for (std::size_t i = nrecs; i < nrecs + n; i++) {
		recs[i].at += at;
		recs[i].data += at;
	}
	nrecs += n;
}

void
read_audio(const char *path, std::FILE *fp)
{
	switch (wav_begin(wr, fp, filebuf, filelen)) {
	case wav_fault::none:
		break;
	case wav_fault::not_wav:
		fail("%s: not a WAV file\n", path);
	case wav_fault::unsupported:
		fail("%s: unsupported WAV format (%s)\n", path, wr.detail);
	case wav_fault::no_samples:
		fail("%s: no audio samples\n", path);
	case wav_fault::read:
		fail("%s: %s\n", path, std::strerror(wr.error));
	}
	bool progress = is_terminal(stderr);
	double next = PROGRESS_SECONDS * wr.fmt.rate;
	decode_begin(wr.fmt.rate, wr.fmt.channels, opt.audio.clock);
	for (std::size_t got; (got = wav_frames(wr, ch0, ch1)) > 0;) {
		decode_feed(ch0, ch1, got);
		if (progress && static_cast<double>(wr.frames) >= next) {
			std::fprintf(stderr, "\r%s: %s: %.0f s of audio read",
			    progname, path, static_cast<double>(wr.frames) / wr.fmt.rate);
			next += PROGRESS_SECONDS * wr.fmt.rate;
		}
	}
	if (progress && next > PROGRESS_SECONDS * wr.fmt.rate)
		std::fputs("\n", stderr);
	if (wr.error != 0)
		fail("%s: %s\n", path, std::strerror(wr.error));
	if (wr.frames == 0)
		fail("%s: no audio samples\n", path);
	captured = decode_finish();
	// Recordings each in a burst of its own, more than a tape holds here,
	// are not bytes too many: say what the limit is.
	if (captured.too_many)
		fail("%s: more than %zu recordings\n", path, TAPE_BURSTMAX);
	if (captured.overflow || captured.n > TAPE_MAX - streamlen)
		too_much(path);
	// Mended in the capture's own bytes, then taken into the tape.
	std::size_t at = streamlen, first = nrecs;
	nrecs += capture_recordings(captured, recs + nrecs, TAPE_RECMAX - nrecs,
	    burst_of + nrecs, mended + nrecs);
	std::memcpy(stream + at, captured.bytes, captured.n);
	std::memcpy(doubt + at, captured.doubt, captured.n);
	streamlen += captured.n;
	for (std::size_t i = first; i < nrecs; i++) {
		recs[i].at += at;
		recs[i].data += at;
	}
	any_audio = true;
}

// A program file goes on tape as CSAVE would save it.
void
record_program(const char *path)
{
	if (filelen < VZF_HEADERSIZE)
		fail("%s: too short\n", path);
	vzfile vzf = vzfile_from_bytes(filebuf);
	std::size_t len = filelen - VZF_HEADERSIZE;
	unsigned start = vzfile_startaddr(vzf);
	if (len == 0)
		fail("%s: no body (the loader would read 65,536 bytes)\n", path);
	// The end address follows the last byte and must fit in 16 bits:
	// FF00 with 256 bytes would end at 0000, below its start.
	if (start + len > TAPE_ADDRMAX)
		fail("%s: body runs past FFFF\n", path);
	// Every name a program file holds fits on tape.
	static_assert(VZF_NAMEMAX <= TAPE_NAMEMAX, "a .vz name the loader skips");
	std::size_t namelen = vzfile_namelen(vzf);
	auto type = static_cast<unsigned char>(vzf.vzf_type);
	std::size_t at = streamlen;
	std::size_t n = tape_record(vzf.vzf_filename, namelen, type, start,
	    filebuf + VZF_HEADERSIZE, len, stream + at, TAPE_MAX - at);
	if (n == 0)
		too_much(path);
	streamlen += n;
	parse_stream(at);
	for (std::size_t i = namelen; i < VZF_NAMEMAX; i++)
		if (vzf.vzf_filename[i] != '\0' && outpath != nullptr) {
			std::fprintf(stderr, "%s: the bytes after the name's "
			    "NUL do not go on tape\n", path);
			break;
		}
	// Written as it is, for it is what the file holds; but say that the
	// machine will not load it.
	if (type != TAPE_TYPE_BASIC && type != TAPE_TYPE_CODE && outpath != nullptr)
		std::fprintf(stderr, "%s: type %02X: CLOAD passes over it (it loads "
		    "F0 BASIC and F1 code)\n", path, type);
}

// An input in which nothing would load is not a tape at all, whatever
// byte patterns it happens to hold.
void
check_recordings(const char *path, std::size_t at, std::size_t first)
{
	std::size_t skipped = tape_long_names(stream + at, streamlen - at);
	bool any = false;
	for (std::size_t i = first; i < nrecs; i++)
		any = any || recording_loads(recs[i]);
	if (any) {
		if (skipped > 0)
			std::fprintf(stderr, "%s: %zu more with a name over %zu bytes, "
			    "which CLOAD passes over\n", path, skipped, TAPE_NAMEMAX);
		return;
	}
	if (skipped > 0)
		fail("%s: no VZ recording that loads: a name over %zu bytes, which "
		    "CLOAD passes over\n", path, TAPE_NAMEMAX);
	if (tape_looks_foreign(stream + at, streamlen - at))
		fail("%s: no VZ recording (it looks like another machine's tape)\n",
		    path);
	// A listing given where its program file was meant.
	std::size_t n = filelen < IDENTIFY_HEAD ? filelen : IDENTIFY_HEAD;
	if (identify(filebuf, n) == file_kind::text)
		fail("%s: no VZ recording, a text file: vzpack packs a listing into a program file\n",
		    path);
	fail("%s: no VZ recording\n", path);
}

// A file of a neighbour's kind is named for what it is: a disk image,
// audio in a form not read here, a program file or a byte stream named as
// audio, and raw samples, which only their name tells.
void
refuse_other_kinds(const char *path)
{
	std::size_t n = filelen < IDENTIFY_HEAD ? filelen : IDENTIFY_HEAD;
	file_kind k = identify(filebuf, n);
	const char *refusal = kind_refusal(k, wanted::tape);
	if (refusal != nullptr)
		fail("%s: %s\n", path, refusal);
	bool readable = k == file_kind::vz_program || k == file_kind::cas_stream ||
	    k == file_kind::wav;
	if (!readable && (has_extension(path, ".raw") || has_extension(path, ".pcm")))
		fail("%s: raw PCM audio, with no header: convert it to WAV first\n",
		    path);
	if (has_extension(path, ".wav") && (k == file_kind::vz_program ||
	    k == file_kind::cas_stream))
		fail("%s: %s, not a WAV file\n", path, kind_name(k));
}

void
read_input(std::size_t which)
{
	const char *path = inputs[which];
	std::FILE *fp = open_input(path);
	long got = read_fully(fp, filebuf, HEADBLOCK);
	std::size_t at = streamlen, first = nrecs;
	bool from_program = false;

	if (got < 0)
		fail("%s: %s\n", path, std::strerror(errno));
	filelen = static_cast<std::size_t>(got);
	refuse_other_kinds(path);
	if (wav_signature(filebuf, filelen) || has_extension(path, ".wav")) {
		read_audio(path, fp);
	} else {
		if (filelen == HEADBLOCK) {
			got = read_fully(fp, filebuf + HEADBLOCK, sizeof filebuf -
			    HEADBLOCK);
			if (got < 0)
				fail("%s: %s\n", path, std::strerror(errno));
			filelen += static_cast<std::size_t>(got);
			if (filelen > TAPE_MAX)
				too_much(path);
		}
		std::int32_t magic = filelen >= 4 ? vzfile_from_bytes(filebuf).vzf_magic :
		    0;
		bool signed_vz = filelen >= 4 && vzfile_is_signature(magic);
		if (has_extension(path, ".vz") || (signed_vz &&
		    filelen >= VZF_HEADERSIZE)) {
			if (filelen >= 4 && !signed_vz)
				fail("%s: not a VZ file\n", path);
			record_program(path);
			from_program = true;
			programs_read++;
		} else {
			if (filelen > TAPE_MAX - streamlen)
				too_much(path);
			std::memcpy(stream + at, filebuf, filelen);
			streamlen += filelen;
			parse_stream(at);
		}
	}
	if (fp != stdin)
		std::fclose(fp);
	// A program file goes on tape whatever its type, with its note.
	if (!from_program)
		check_recordings(path, at, first);
	for (std::size_t i = first; i < nrecs; i++) {
		input_of[i] = which;
		number_in[i] = i - first + 1;
	}
}

bool
damaged(const tape_recording &r)
{
	return recording_damage(r) != tape_damage::none;
}

// What is wrong with a damaged recording, as its messages say it.
void
damage_text(const tape_recording &r, char *buf, std::size_t size)
{
	switch (recording_damage(r)) {
	case tape_damage::none:
		buf[0] = '\0';
		break;
	case tape_damage::no_addresses:
		std::snprintf(buf, size, "cut before its addresses");
		break;
	case tape_damage::backwards:
		std::snprintf(buf, size, "ends below its start");
		break;
	case tape_damage::no_checksum:
		std::snprintf(buf, size, "cut before its checksum");
		break;
	case tape_damage::cut:
		std::snprintf(buf, size, "cut: %zu of %zu %s arrived", r.got,
		    r.length, plural(r.length, "byte", "bytes"));
		break;
	case tape_damage::doubtful_head:
		std::snprintf(buf, size, "sync, type or name doubtful");
		break;
	case tape_damage::unproven:
		std::snprintf(buf, size, "unproven: too many doubtful bits for its "
		    "checksum");
		break;
	case tape_damage::bad_checksum:
		std::snprintf(buf, size, "bad checksum: stored %04X, computed %04X",
		    r.stored, r.computed);
		break;
	}
}

// "FILE: recording N WHAT", FILE the input it came from and N its number
// there, then how it was dealt with.
void
report(std::size_t i, const char *dealt)
{
	char what[LINEMAX];
	damage_text(recs[i], what, sizeof what);
	std::fprintf(stderr, "%s: recording %zu %s%s\n", inputs[input_of[i]],
	    number_in[i], what, dealt);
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

// Adds text to the line, as much as fits.
void
add(char *line, std::size_t size, const char *text)
{
	std::size_t o = std::strlen(line);
	while (*text != '\0' && o + 1 < size)
		line[o++] = *text++;
	line[o] = '\0';
}

// Where the doubtful bytes of a recording lie: body offsets, counted from
// the first data byte, or the part of the recording they are in.
void
add_doubts(char *line, std::size_t size, const tape_recording &r)
{
	std::size_t d = tape_doubtful(doubt, r), placed = 0;
	char part[LINEMAX];

	if (d == 0)
		return;
	std::snprintf(part, sizeof part, ", %zu doubtful %s:", d,
	    plural(d, "byte", "bytes"));
	add(line, size, part);
	for (std::size_t i = r.at; i < r.at + r.size && placed < DOUBT_PLACES; i++) {
		if (doubt[i] == 0)
			continue;
		switch (recording_part(r, i)) {
		case tape_part::head:
			std::snprintf(part, sizeof part, " head");
			break;
		case tape_part::body:
			std::snprintf(part, sizeof part, " body %zu", i - r.data);
			break;
		case tape_part::checksum:
			std::snprintf(part, sizeof part, " checksum");
			break;
		case tape_part::trailer:
			std::snprintf(part, sizeof part, " trailer");
			break;
		}
		if (placed > 0)
			add(line, size, ",");
		add(line, size, part);
		placed++;
	}
	if (d > placed) {
		std::snprintf(part, sizeof part, " and %zu more", d - placed);
		add(line, size, part);
	}
}

// One line a recording: number, name, type, addresses, bytes, checksum;
// for audio where it starts, its speed, its polarity and doubtful bytes.
void
describe(std::size_t i)
{
	const tape_recording &r = recs[i];
	char line[LINEMAX], part[LINEMAX], type[16],
	    name[escaped_max(TAPE_NAMEMAX) + 1];

	*put_escaped(name, reinterpret_cast<const unsigned char *>(r.name),
	    r.namelen) = '\0';
	std::snprintf(line, sizeof line, "%zu \"%s\" %s", i + 1, name,
	    type_name(r.type, type, sizeof type));
	if (!r.addressed)
		std::snprintf(part, sizeof part, " cut before its addresses");
	else if (r.backwards)
		std::snprintf(part, sizeof part, " %04X-%04X end below start", r.start,
		    r.end);
	else
		std::snprintf(part, sizeof part, " %04X-%04X %zu %s", r.start,
		    r.end, r.length, plural(r.length, "byte", "bytes"));
	add(line, sizeof line, part);
	part[0] = '\0';
	switch (recording_damage(r)) {
	case tape_damage::none:
		std::snprintf(part, sizeof part, " checksum %04X right", r.stored);
		break;
	case tape_damage::no_addresses:
	case tape_damage::backwards:
		break;		// said with the addresses
	case tape_damage::no_checksum:
	case tape_damage::cut:
		add(line, sizeof line, " ");
		damage_text(r, part, sizeof part);
		break;
	case tape_damage::doubtful_head:
		std::snprintf(part, sizeof part,
		    " checksum %04X right but sync, type or name doubtful", r.stored);
		break;
	case tape_damage::unproven:
		std::snprintf(part, sizeof part,
		    " checksum %04X right but unproven: too many doubtful bits", r.stored);
		break;
	case tape_damage::bad_checksum:
		std::snprintf(part, sizeof part, " checksum %04X wrong, computed %04X",
		    r.stored, r.computed);
		break;
	}
	add(line, sizeof line, part);
	if (any_audio) {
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
		add_doubts(line, sizeof line, r);
	}
	std::printf("%s\n", line);
}

int
describe_all()
{
	for (std::size_t i = 0; i < nrecs; i++) {
		describe(i);
		if (damaged(recs[i]))
			status = 1;
	}
	if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0)
		fail("standard output: write error: %s\n",
		    std::strerror(errno_or_eio()));
	return status;
}

save_mode
single_mode()
{
	return opt.keep ? save_mode::create_new : save_mode::replace;
}

save_result written;

bool
to_file(void *, const unsigned char *bytes, std::size_t n)
{
	written = save_write(bytes, n);
	return written.fault == save_fault::none;
}

// A single output, a named file or standard output ("-"), through the
// safe writer.
void
write_bytes(const char *path, const unsigned char *bytes, std::size_t n)
{
	save_result r = save_file(path, bytes, n, single_mode());
	if (r.fault != save_fault::none)
		save_fail(path, r);
}

void
write_audio(const unsigned char *s, std::size_t n)
{
	save_result r = save_open(outpath, single_mode());
	if (r.fault != save_fault::none)
		save_fail(outpath, r);
	// A failed write has abandoned the file already.
	if (!encode_wav(s, n, opt.audio, to_file, nullptr))
		save_fail(outpath, written);
	r = save_close();
	if (r.fault != save_fault::none)
		save_fail(outpath, r);
}

// The recording -p chose, from 0; the message says how many there are.
std::size_t
chosen()
{
	auto n = static_cast<std::size_t>(opt.program);
	if (n > nrecs && ninputs == 1)
		fail("%s: no recording %zu: the tape holds %zu\n", inputs[0], n, nrecs);
	if (n > nrecs)
		fail("%s: no recording %zu: the inputs hold %zu\n", progname, n, nrecs);
	return n - 1;
}

// The whole tape, or the recording -p chose, as a byte stream or audio:
// every byte as read. Each damaged recording carried says so.
int
write_tape()
{
	std::size_t first = 0, last = nrecs, from = 0, n = streamlen;

	if (opt.program > 0) {
		first = chosen();
		last = first + 1;
		from = recs[first].at;
		n = recs[first].size;
	}
	for (std::size_t i = first; i < last; i++)
		if (damaged(recs[i])) {
			report(i, ", written as read");
			status = opt.force ? status : 1;
		}
	if (out == kind::wav)
		write_audio(stream + from, n);
	else
		write_bytes(outpath, stream + from, n);
	return status;
}

// A damaged recording may go to a .vz with -f as far as it arrived: it
// needs its start address, an end not below it and a byte of data.
bool
salvageable(const tape_recording &r)
{
	return r.addressed && !r.backwards && r.got > 0;
}

// A recording as a program file: the tape name cut to the field, the type,
// the start address, the data that arrived.
std::size_t
program_file(const tape_recording &r, unsigned char *file)
{
	vzfile vzf{};
	vzf.vzf_magic = VZF_MAGIC;
	std::memcpy(vzf.vzf_filename, r.name, r.namelen < VZF_NAMEMAX ? r.namelen :
	    VZF_NAMEMAX);
	vzf.vzf_type = static_cast<std::int8_t>(r.type);
	vzf.vzf_startaddr_l = static_cast<std::uint8_t>(r.start & 0xFF);
	vzf.vzf_startaddr_h = static_cast<std::uint8_t>(r.start >> 8 & 0xFF);
	vzfile_to_bytes(vzf, file);
	std::memcpy(file + VZF_HEADERSIZE, stream + r.data, r.got);
	return VZF_HEADERSIZE + r.got;
}

// Whether recording i goes to a .vz; a damaged one says why it does not,
// or that -f wrote it anyway.
bool
may_write(std::size_t i)
{
	const tape_recording &r = recs[i];
	if (!damaged(r))
		return true;
	if (!salvageable(r)) {
		report(i, "");
		return false;
	}
	if (!opt.force) {
		report(i, " (-f writes it anyway)");
		return false;
	}
	report(i, r.summed ? ", written as read" : ", written as far as it arrived");
	return true;
}

// OUT with the program's number before its extension: game-1.vz.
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

// -a: every recording that may be written, each to its numbered file, a
// file already there left alone; the others reported.
int
write_each()
{
	static unsigned char vz[VZF_HEADERSIZE + TAPE_WRAPLEN];
	static char path[PATHMAX];

	for (std::size_t i = 0; i < nrecs; i++) {
		if (!may_write(i)) {
			status = 1;
			continue;
		}
		numbered(path, sizeof path, i);
		save_result r = save_file(path, vz, program_file(recs[i], vz),
		    save_mode::create_new);
		if (r.fault != save_fault::none) {
			save_report(path, r);
			status = 1;
		}
	}
	return status;
}

// A program file "converted" to a program file that exists is nearly
// always two program files named where one was meant to be listed
// (vztape *.vz), and would lose the second: it is refused, as no tape
// is involved. cp copies a program file.
void
refuse_program_copy()
{
	// An output that is an input is refused as such by the writer.
	if (programs_read < ninputs || to_stdout || fileid_is_input(outpath))
		return;
	std::FILE *fp = std::fopen(outpath, "rb");
	if (fp == nullptr)
		return;
	std::fclose(fp);
	fail("%s: exists, and %s is a program file, not a tape: not replaced "
	    "(vztape FILE lists one file; cp copies a program file)\n",
	    shown_path(outpath), inputs[0]);
}

// One program to OUT: the tape's only one, or the one -p chose.
int
write_program()
{
	static unsigned char vz[VZF_HEADERSIZE + TAPE_WRAPLEN];
	std::size_t i = 0;

	if (opt.program > 0)
		i = chosen();
	else if (nrecs > 1 && ninputs == 1)
		fail("%s: the tape holds %zu programs: choose one with -p, or -a for "
		    "each\n", inputs[0], nrecs);
	else if (nrecs > 1)
		fail("%s: the inputs hold %zu programs: choose one with -p, or -a "
		    "for each\n", progname, nrecs);
	refuse_program_copy();
	if (!may_write(i))
		return 1;
	write_bytes(outpath, vz, program_file(recs[i], vz));
	return status;
}

} // namespace

int
main(int argc, char *argv[])
{
	cli_begin(argc, argv, USAGE);
	parse_options(argc, argv);
	choose_output();
	for (std::size_t i = 0; i < ninputs; i++)
		read_input(i);
	check_audio_options();
	if (outpath == nullptr)
		return describe_all();
	if (out == kind::vz)
		return opt.all ? write_each() : write_program();
	return write_tape();
}
