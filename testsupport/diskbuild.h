// Disk images for the tests, the fuzzing seeds and the benchmarks, built
// from a disk's logical sectors by a writer of their own: formatted as the
// DOS formats, then each sector that holds data rewritten as the DOS
// rewrites it. Files are laid out as the DOS saves them. Kept apart from
// the core on purpose, so that the two check each other.
#ifndef DISKBUILD_H
#define DISKBUILD_H

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace diskbuild {

using bytes = std::vector<unsigned char>;

constexpr unsigned TRACKS = 40, SECTORS = 16;
constexpr std::size_t DATA = 128, PAYLOAD = 126;

enum class layout { plain, padded, long_gap1, short_gap1 };

const unsigned char DOS_ORDER[SECTORS] = {0, 11, 6, 1, 12, 7, 2, 13, 8, 3,
	14, 9, 4, 15, 10, 5};
const unsigned char OTHER_ORDER[SECTORS] = {0, 8, 1, 9, 2, 10, 3, 11, 4, 12,
	5, 13, 6, 14, 7, 15};

struct disk {
	unsigned char data[TRACKS][SECTORS][DATA] = {};
	// Rewritten by the DOS after formatting: GAP2 one byte longer, the
	// sum's high byte one past the sector.
	bool rewritten[TRACKS][SECTORS] = {};
	bool spill_at_end = true;	// the file grew by the last spill
	layout form = layout::padded;
	const unsigned char *order = DOS_ORDER;
	unsigned char pad = 0;		// what the pad between tracks holds

	// Directory, bitmap and files, as the DOS keeps them.
	unsigned char *entry(unsigned i)
	{
		return data[0][i / 8] + (i % 8) * 16;
	}
	unsigned char *bitmap() { return data[0][15]; }
	bool used(unsigned t, unsigned s)
	{
		return (bitmap()[(t - 1) * 2 + s / 8] >> (s % 8) & 1) != 0;
	}
	void use(unsigned t, unsigned s, bool on = true)
	{
		unsigned char &b = bitmap()[(t - 1) * 2 + s / 8];
		b = static_cast<unsigned char>(on ? b | 1u << (s % 8) :
		    b & ~(1u << (s % 8)));
	}
	void touch(unsigned t, unsigned s) { rewritten[t][s] = true; }
};

struct place {
	unsigned t, s;
};

// Saves a file as SAVE or BSAVE does: first 00 or 01 entry, first-fit
// sectors, links, zero padding, the entry and the bitmap (bytes 80-127 as
// zero). Returns its sectors.
inline std::vector<place>
save(disk &d, unsigned char type, const std::string &name, unsigned start,
    const bytes &body)
{
	std::vector<place> got;
	std::size_t n = (body.size() + PAYLOAD - 1) / PAYLOAD;
	for (unsigned t = 1; t < TRACKS && got.size() < n; t++)
		for (unsigned s = 0; s < SECTORS && got.size() < n; s++)
			if (!d.used(t, s))
				got.push_back({t, s});
	for (std::size_t i = 0; i < got.size(); i++) {
		unsigned char *sec = d.data[got[i].t][got[i].s];
		std::memset(sec, 0, DATA);
		std::size_t from = i * PAYLOAD;
		for (std::size_t k = 0; k < PAYLOAD && from + k < body.size(); k++)
			sec[k] = body[from + k];
		if (i + 1 < got.size()) {
			sec[126] = static_cast<unsigned char>(got[i + 1].t);
			sec[127] = static_cast<unsigned char>(got[i + 1].s);
		}
		d.touch(got[i].t, got[i].s);
		d.use(got[i].t, got[i].s);
	}
	unsigned e = 0;
	while (d.entry(e)[0] != 0 && d.entry(e)[0] != 1)
		e++;
	unsigned char *en = d.entry(e);
	unsigned end = static_cast<unsigned>(start + body.size()) & 0xFFFF;
	en[0] = type;
	en[1] = ':';
	for (std::size_t i = 0; i < 8; i++)
		en[2 + i] = i < name.size() ? static_cast<unsigned char>(name[i]) :
		    ' ';
	en[10] = static_cast<unsigned char>(got.empty() ? 0 : got[0].t);
	en[11] = static_cast<unsigned char>(got.empty() ? 0 : got[0].s);
	en[12] = static_cast<unsigned char>(start & 0xFF);
	en[13] = static_cast<unsigned char>(start >> 8);
	en[14] = static_cast<unsigned char>(end & 0xFF);
	en[15] = static_cast<unsigned char>(end >> 8);
	d.touch(0, e / 8);
	std::memset(d.bitmap() + 80, 0, DATA - 80);
	d.touch(0, 15);
	return got;
}

inline unsigned
sum16(const unsigned char *p)
{
	unsigned s = 0;
	for (std::size_t i = 0; i < DATA; i++)
		s += p[i];
	return s & 0xFFFF;
}

struct geometry {
	std::size_t pitch, sector, gap1, gap2;
};

inline geometry
geometry_of(layout l)
{
	switch (l) {
	case layout::plain:
		return {16 * 154, 154, 7, 6};
	case layout::padded:
		return {16 * 154 + 16, 154, 7, 6};
	case layout::long_gap1:
		return {16 * 155, 155, 8, 6};
	case layout::short_gap1:
		return {16 * 154, 154, 6, 7};
	}
	return {};
}

// Where the ID mark of the sector at position p of track t stands.
inline std::size_t
id_at(layout l, unsigned t, unsigned p)
{
	geometry g = geometry_of(l);
	return t * g.pitch + p * g.sector + g.gap1;
}

inline bytes
image(const disk &d)
{
	geometry g = geometry_of(d.form);
	bytes img(TRACKS * g.pitch - (g.pitch - SECTORS * g.sector), d.pad);
	// Formatted: every sector's data zero, sum zero.
	for (unsigned t = 0; t < TRACKS; t++) {
		for (unsigned p = 0; p < SECTORS; p++) {
			unsigned s = d.order[p];
			unsigned char *o = img.data() + t * g.pitch + p * g.sector;
			for (std::size_t i = 0; i + 1 < g.gap1; i++)
				*o++ = 0x80;
			*o++ = 0;
			const unsigned char id[] = {0xFE, 0xE7, 0x18, 0xC3,
				static_cast<unsigned char>(t), static_cast<unsigned char>(s),
				static_cast<unsigned char>(t + s)};
			std::memcpy(o, id, sizeof id);
			o += sizeof id;
			for (std::size_t i = 0; i + 1 < g.gap2; i++)
				*o++ = 0x80;
			*o++ = 0;
			const unsigned char mark[] = {0xC3, 0x18, 0xE7, 0xFE};
			std::memcpy(o, mark, 4);
			std::memset(o + 4, 0, DATA + 2);
		}
	}
	// Then the sectors written since, each from two bytes after its ID sum.
	for (unsigned t = 0; t < TRACKS; t++) {
		for (unsigned p = 0; p < SECTORS; p++) {
			unsigned s = d.order[p];
			const unsigned char *data = d.data[t][s];
			bool any = false;
			for (std::size_t i = 0; i < DATA; i++)
				any = any || data[i] != 0;
			if (!d.rewritten[t][s] && !any)
				continue;
			// The formatted form keeps its data mark 13 bytes after the
			// ID mark; the short-GAP1 layout has the longer GAP2 anyway.
			bool again = d.rewritten[t][s] || d.form == layout::short_gap1;
			std::size_t at = id_at(d.form, t, p) + (again ? 8 : 13);
			unsigned char buf[6 + 4 + DATA + 2];
			std::size_t n = 0;
			const unsigned char gap[] = {0x80, 0x80, 0x80, 0x80, 0x80, 0x00};
			const unsigned char mark[] = {0xC3, 0x18, 0xE7, 0xFE};
			if (again) {
				std::memcpy(buf, gap, sizeof gap);
				n = sizeof gap;
			}
			std::memcpy(buf + n, mark, sizeof mark);
			n += sizeof mark;
			std::memcpy(buf + n, data, DATA);
			n += DATA;
			unsigned sum = sum16(data);
			buf[n++] = static_cast<unsigned char>(sum & 0xFF);
			buf[n++] = static_cast<unsigned char>(sum >> 8);
			bytes out(buf, buf + n);
			if (at + out.size() > img.size()) {
				if (!d.spill_at_end)
					out.resize(img.size() - at);
				else
					img.resize(at + out.size());
			}
			std::copy(out.begin(), out.end(), img.begin() +
			    static_cast<long>(at));
		}
	}
	return img;
}

} // namespace diskbuild

#endif
