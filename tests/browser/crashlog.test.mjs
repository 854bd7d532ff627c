// The check that every suite against the real desktop ends with: which lines of a desktop's
// log tell of a crash.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { crashLines } from './harness.mjs';

test('lines that tell of a crash are found, the rest are not', () => {
  const cases = [
    { line: 'pure virtual method called', crash: true },
    { line: "terminate called after throwing an instance of 'std::invalid_argument'", crash: true },
    { line: 'desktop: uncaught exception: stoul', crash: true },
    { line: 'Aborted (core dumped)', crash: true },
    { line: '==4711==ERROR: AddressSanitizer: heap-use-after-free on address 0x602000000010', crash: true },
    { line: 'app/AppDelegate.cpp:12:5: runtime error: signed integer overflow', crash: true },
    { line: 'Segmentation fault', crash: true },
    { line: '12:00:01 Vantory[4711] ended by signal 6 (SIGABRT)', crash: true },
    { line: '12:00:01 Vantory[4711] killed by signal SIGSEGV', crash: true },
    { line: '12:00:01 Vantory[4711] ended by signal 15 (SIGTERM)', crash: false },
    { line: '12:00:01 Lampwick[4712] killed by signal 9', crash: false },
    { line: '12:00:01 Vantory[4711] ended by signal SIGKILL', crash: false },
    { line: '12:00:01 Vantory[4711] exited with status 0', crash: false },
    { line: 'launched com.example.demo.editor', crash: false },
    { line: '', crash: false },
  ];
  for (const { line, crash } of cases)
    assert.equal(crashLines(line).length, crash ? 1 : 0, line);
  assert.deepEqual(crashLines('started\nSegmentation fault\nstopped\n'), ['Segmentation fault']);
});
