"""scripts/check-odr on small fixtures: each case is a pair of files, and the
check must name exactly the clashing definitions (or none)."""
import os
import re
import subprocess
import sys
import tempfile
import unittest

sys.dont_write_bytecode = True
ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHECK = os.path.join(ROOT, "scripts", "check-odr")
KIND = re.compile(r"^  (class or enum|function|variable) ")

# (what, first file, second file, names reported as clashing)
CASES = [
    ("one class in two files", "struct CFoo { int a; };", "class CFoo { int b; };", ["CFoo"]),
    ("one enum in two files", "enum EMode { A, B };", "namespace x {}\nenum EMode { C };", ["EMode"]),
    ("one scoped enum in two files", "enum class EMode : int { A };", "enum class EMode { B };", ["EMode"]),
    ("enums of one name in two namespaces", "namespace a { enum class E { X }; }",
     "namespace b { enum class E { X }; }", []),
    ("a free function with other parameter names",
     "namespace n { int scale(const std::string& text, int factor = 2) { return factor; } }",
     "namespace n { int scale(const std::string& other, int f) { return f; } }", ["n::scale"]),
    ("an inline function in two headers", "inline void tick() {}", "inline void tick() { return; }", ["tick"]),
    ("a template function in two files", "template <typename T> T twice(T v) { return v + v; }",
     "template <typename T>\nT twice(T value) { return value * 2; }", ["twice"]),
    ("a member defined outside its class in two files", "void CFoo::run() const {}", "void CFoo::run() const { }",
     ["CFoo::run"]),
    ("overloads in two files", "void put(int v) {}", "void put(const char* v) {}", []),
    ("static and unnamed-namespace functions", "static void helper() {}", "namespace { void helper() {} }", []),
    ("each program's entry point", "int main(int argc, char** argv) { return 0; }",
     'extern "C" int main() { return 1; }', []),
    ("a variable in two files", "int g_count = 0;", "namespace {}\nint g_count{1};", ["g_count"]),
    ("a variable without initialiser in two files", "std::mutex g_lock;", "std::mutex g_lock;", ["g_lock"]),
    ("a static data member defined in two files", "std::atomic<int> CFoo::s_value{0};",
     "std::atomic<int> CFoo::s_value = 3;", ["CFoo::s_value"]),
    ("an inline variable in two headers", "inline constexpr int kLimit = 3;", "inline constexpr int kLimit = 4;",
     ["kLimit"]),
    ("a pointer to const is not const", "const char* g_name = \"a\";", "const char* g_name = \"b\";", ["g_name"]),
    ("const, constexpr and static variables", "const int kA = 1;\nconstexpr int kB = 2;\nstatic int s_c = 3;\n"
     "const char* const kD = \"d\";", "const int kA = 5;\nconstexpr int kB = 6;\nstatic int s_c = 7;\n"
     "const char* const kD = \"e\";", []),
    ("a declaration and its one definition", "extern int g_shared;", "int g_shared = 4;", []),
    ("names inside function bodies", "void a() { int n = 0; struct S {}; enum E { X }; }",
     "void b() { int n = 1; struct S {}; enum E { Y }; }", []),
    ("a constructor's initialiser list with braces", "CFoo::CFoo() : m_a{1}, m_b(2) { int x{3}; }",
     "CBar::CBar() : m_a{1}, m_b{2} {}", []),
    ("a macro's invocation", "TEST(Suite, Case) { EXPECT_TRUE(true); }", "TEST(Suite, Case) {}", []),
    ("an operator in two files", "bool operator==(const A& a, const A& b) { return true; }",
     "bool operator==(const A& x, const A& y) { return false; }", ["operator=="]),
]


def run_check(first, second):
    with tempfile.TemporaryDirectory() as folder:
        paths = []
        for name, text in (("first.cpp", first), ("second.h", second)):
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write(text + "\n")
            paths.append(path)
        done = subprocess.run([sys.executable, CHECK, *paths], capture_output=True, text=True)
        return done.returncode, done.stderr


class CheckOdr(unittest.TestCase):
    def test_cases(self):
        for what, first, second, clashing in CASES:
            with self.subTest(what):
                code, report = run_check(first, second)
                self.assertEqual(code, 1 if clashing else 0, report)
                reported = [KIND.sub("", line.split(": ", 1)[0]).split("(")[0]
                            for line in report.splitlines()[1:] if line.startswith("  ")]
                self.assertEqual(reported, clashing, report)

    def test_the_tree_defines_each_name_once(self):
        done = subprocess.run([sys.executable, CHECK], capture_output=True, text=True)
        self.assertEqual(done.returncode, 0, done.stderr)


if __name__ == "__main__":
    unittest.main()
