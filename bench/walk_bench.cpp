// The walk in-process on the three worst-case bodies, listing to the null
// device: body bytes per second.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "bench_inputs.h"
#include "listing.h"

namespace {

void
walk(benchmark::State &state, const bench_input &in)
{
	std::FILE *null = std::fopen("/dev/null", "w");
	vzfile vzf = vzfile_from_bytes(vzbuild::header(in.name, BENCH_STARTADDR).data());
	long datalen = static_cast<long>(in.body.size());

	for (auto _ : state)
		benchmark::DoNotOptimize(list_program(null, vzf, in.body.data(), datalen));
	state.SetBytesProcessed(state.iterations() * datalen);
	std::fclose(null);
}

const int registered = [] {
	static const std::vector<bench_input> inputs = bench_inputs();
	for (const bench_input &in : inputs)
		benchmark::RegisterBenchmark(("walk/" + in.name).c_str(), walk, in);
	return 0;
}();

} // namespace

BENCHMARK_MAIN();
