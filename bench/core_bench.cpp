// The cores in-process on the worst-case inputs: the walk and the exact
// listing writing to the null device (body bytes per second), and the
// packer packing vzlister's and the exact listings (text bytes per second).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

#include "bench_inputs.h"
#include "program/listing.h"
#include "program/packing.h"
#include "program/unpacking.h"

namespace {

// Times list_program on a bare body: the header is made apart and parsed once, before the timed
// loop.
void
walk(benchmark::State &state, const bench_input &in)
{
	std::FILE *null = std::fopen("/dev/null", "w");
	// The literals body has its links built for BENCH_STARTADDR, so the header must carry that
	// same address or they would count as wrong.
	vzfile vzf = vzfile_from_bytes(vzbuild::header(in.name, BENCH_STARTADDR).data());
	long datalen = static_cast<long>(in.body.size());

	for (auto _ : state)
		benchmark::DoNotOptimize(list_program(null, vzf, in.body.data(), datalen));
	state.SetBytesProcessed(state.iterations() * datalen);
	std::fclose(null);
}

// Here header and body share one buffer loaded at 0000, since 7AE9 (31,465) plus 40,000 bytes
// would pass FFFF.
void
unpack(benchmark::State &state, const bench_input &in)
{
	std::FILE *null = std::fopen("/dev/null", "w");
	vzbuild::bytes file = bench_exact_file(in);
	vzfile vzf = vzfile_from_bytes(file.data());
	// The body's length alone, as the pointer passed below already skips the header.
	long datalen = static_cast<long>(in.body.size());

	for (auto _ : state)
		benchmark::DoNotOptimize(unpack_program(null, vzf,
		    file.data() + VZF_HEADERSIZE, datalen));
	state.SetBytesProcessed(state.iterations() * datalen);
	std::fclose(null);
}

void
pack(benchmark::State &state, const bench_listing &in)
{
	// Allocated once outside the loop and reused, so each pass times only the packing; pack_begin
	// has to start every pass.
	std::unique_ptr<packer> pk(new packer);

	for (auto _ : state) {
		pack_begin(*pk, "BENCH", 5);
		// pack_finish runs only if pack_feed took the whole text; a refusal by either marks the
		// run as an error.
		if (!pack_feed(*pk, in.text.data(), in.text.size()) || !pack_finish(*pk))
			state.SkipWithError("the listing was refused");
		benchmark::DoNotOptimize(pk->filelen);
	}
	state.SetBytesProcessed(state.iterations() *
	    static_cast<long>(in.text.size()));
}

// The initialiser runs before main, so every benchmark is registered, and its input built untimed,
// by the time main looks for them.
const int registered = [] {
	static const std::vector<bench_input> inputs = bench_inputs();
	static const std::vector<bench_listing> listings = bench_listings();
	static const std::vector<bench_listing> exact = bench_exact_listings();
	static const std::vector<bench_input> extras = bench_unpack_extras();
	static const bench_listing typed = bench_typed_line();
	for (const bench_input &in : inputs)
		benchmark::RegisterBenchmark(("walk/" + in.name).c_str(), walk, in);
	for (const bench_input &in : inputs)
		benchmark::RegisterBenchmark(("unpack/" + in.name).c_str(), unpack, in);
	for (const bench_input &in : extras)
		benchmark::RegisterBenchmark(("unpack/" + in.name).c_str(), unpack, in);
	benchmark::RegisterBenchmark(("pack/" + typed.name).c_str(), pack, typed);
	for (const bench_listing &in : listings)
		benchmark::RegisterBenchmark(("pack/" + in.name).c_str(), pack, in);
	// The prefix keeps these apart from the pack runs, which use the same names, such as
	// short-lines.
	for (const bench_listing &in : exact)
		benchmark::RegisterBenchmark(("pack-exact/" + in.name).c_str(), pack, in);
	return 0;
}();

} // namespace

BENCHMARK_MAIN();
