// What a file is, told from its first bytes, and the one line a tool gives
// for a file of a neighbour's kind: the tools name what they were handed
// and which tool reads it, instead of each guessing in words of its own.
//
// The refusals, each the text after "PATH: " (nothing for what the tool
// reads, and nothing for a file not recognised, which the tool's own reader
// then refuses in its own words):
//
//   a VZ program file wanted (vzunpack, vzdisk put, vzlister keeps its own)
//     a disk image, not a VZ program file: vzdisk reads it
//     a WAV file, not a VZ program file: vztape reads it
//     a tape's byte stream (.cas), not a VZ program file: vztape reads it
//     a text file, not a VZ program file: vzpack packs a listing
//     FLAC audio, not a VZ program file
//   a listing wanted (vzpack)
//     a VZ program file, not a listing: vzunpack writes its listing
//     a disk image, not a listing: vzdisk reads it
//     a WAV file, not a listing: vztape reads it
//     a tape's byte stream (.cas), not a listing: vztape reads it
//     FLAC audio, not a listing
//   assembly source wanted (vzasm)
//     a VZ program file, not assembly source: vzdis writes its source
//     a disk image, not assembly source: vzdisk reads it
//     a WAV file, not assembly source: vztape reads it
//     a tape's byte stream (.cas), not assembly source: vztape reads it
//     FLAC audio, not assembly source
//   a disk image wanted (vzdisk)
//     a VZ program file, not a disk image: vzdisk put copies it onto one
//     a WAV file, not a disk image: vztape reads it
//     a tape's byte stream (.cas), not a disk image: vztape reads it
//     a text file, not a disk image
//     FLAC audio, not a disk image
//   a tape wanted (vztape: program files, .cas, WAV)
//     a disk image, not a tape: vzdisk reads it
//     FLAC audio: convert it to WAV first
//     an RF64 WAV file: convert it to a plain WAV first
//     a big-endian WAV file (RIFX): convert it to a plain WAV first
//     a RIFF file of another kind, not WAVE audio
//
// Every other kind of audio reads as FLAC does, with its own name ("AIFF
// audio", "Ogg audio", "MP3 audio", ...). A WAV file is RIFF with the form
// WAVE; WAVX or any other form is another kind of RIFF file.
#ifndef IDENTIFY_H
#define IDENTIFY_H

#include <cstddef>

enum class file_kind {
	unknown,	// none of the kinds below
	empty,
	text,		// printable ASCII, tabs and line ends only: a listing?
	vz_program,	// one of the four signatures
	disk_image,	// sector ID marks where a disk layout has them
	cas_stream,	// a tape's leader and sync
	wav,		// RIFF, form WAVE
	wav_rf64,	// RF64 or BW64, form WAVE: sizes past 4 GB
	wav_rifx,	// RIFX, form WAVE: big-endian
	riff_other,	// RIFF of another form: AVI, WAVX, ...
	wave64,		// Sony Wave64
	flac, aiff, ogg, mp3, au, caf, mp4, wavpack, ape,
};

// The first bytes a caller should pass, if the file has them: enough for
// every magic number, a disk image's first sectors and a tape's leader.
constexpr std::size_t IDENTIFY_HEAD = 4096;

// The kind of a file from its first n bytes (the whole file if shorter
// than IDENTIFY_HEAD). A short head makes the disk and tape tests weaker,
// never wrong in the other direction: 24 bytes still show a disk image's
// first ID mark and a tape's leader.
file_kind identify(const unsigned char *head, std::size_t n);

// The kind as a noun phrase: "a WAV file", "FLAC audio", "a disk image".
const char *kind_name(file_kind kind);

// What a tool wants to read.
enum class wanted {
	program,	// a VZ program file
	listing,	// a text to pack
	source,		// Z80 assembly source, a text to assemble
	disk,		// a VZ DOS disk image
	tape,		// a program file, a .cas or a WAV file
};

// The text after "PATH: " for a file of that kind given to a tool that
// wants another, as the table above has it; null when the tool reads that
// kind, or when the kind is unknown (or empty, or text where text may be
// meant) and the tool's own reader is to say what is wrong.
const char *kind_refusal(file_kind kind, wanted want);

// kind_refusal of what the first n bytes are.
const char *identify_refusal(wanted want, const unsigned char *head,
    std::size_t n);

// identify_refusal for a VZ program file wanted, in the form the one
// reader of program files (load_program) takes.
const char *program_refusal(const unsigned char *head, std::size_t n);

#endif
