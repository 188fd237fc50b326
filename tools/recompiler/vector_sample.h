// Which of the outside 68000 vector tests get a routine, shared by the
// generator of the test routines and the test that runs them.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

#include "m68k_decode.h"
#include "vector_file.h"

// Routines make no privilege checks (an SR write with S = 0 does its work),
// so the tests in which the reference raised a privilege violation compare
// nothing; the generator samples the others.
inline bool sampled(const vector_case& c) { return usable(c) && !takes_vector(c, 8); }

// How many usable tests of each file the routines are generated for at the
// least: one of every operand form, then others at random up to this many.
constexpr size_t VECTOR_SAMPLE = 40;

// What sets the translations of one instruction apart: the kind, operand
// size and addressing modes of its opcode word as the kit decodes it, with
// register numbers, conditions and quick values left aside.
using operand_form = std::tuple<int, int, int, int, bool>;
inline operand_form operand_form_of(uint16_t opcode) {
    const m68k_decode::decoded d = m68k_decode::decode(opcode);
    return {d.kind, d.size, d.mode, d.mode2, d.register_count};
}

// The tests of a file that get a routine, by index in ascending order: one of
// every operand form among the sampled ones, then others at random up to
// VECTOR_SAMPLE. The same cases always give the same tests.
inline std::vector<size_t> sampled_tests(const std::vector<vector_case>& cases) {
    std::map<operand_form, std::vector<size_t>> by_form;
    for (size_t i = 0; i < cases.size(); ++i)
        if (sampled(cases[i])) by_form[operand_form_of(cases[i].opcode)].push_back(i);
    std::mt19937 random(1);
    std::vector<size_t> picked, rest;
    for (const auto& [form, tests] : by_form) {
        const size_t one = tests[random() % tests.size()];
        picked.push_back(one);
        for (size_t i : tests)
            if (i != one) rest.push_back(i);
    }
    std::sort(rest.begin(), rest.end());
    for (size_t left = rest.size(); picked.size() < VECTOR_SAMPLE && left > 0; --left) {
        std::swap(rest[random() % left], rest[left - 1]);
        picked.push_back(rest[left - 1]);
    }
    std::sort(picked.begin(), picked.end());
    return picked;
}
