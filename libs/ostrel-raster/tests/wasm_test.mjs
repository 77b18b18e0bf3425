// The WebAssembly build as the page uses it: no imports, the conversion
// protocol, and PDFs that qpdf and pdfinfo accept.
import { readFileSync, writeFileSync, mkdtempSync, rmSync } from 'node:fs';
import { execFileSync } from 'node:child_process';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

const bytes = readFileSync(process.argv[2]);
const module = new WebAssembly.Module(bytes);
const fail = (what) => { console.error('FAIL: ' + what); process.exitCode = 1; };
const imports = WebAssembly.Module.imports(module);
if (imports.length) fail('the module imports ' + JSON.stringify(imports));
const { exports: x } = new WebAssembly.Instance(module, {});
for (const name of ['memory', 'raster_alloc', 'raster_free', 'raster_out_len', 'raster_out_ptr', 'raster_svg_to_png', 'raster_svgs_to_pdf'])
  if (!(name in x)) fail('missing export ' + name);
if (x.memory.buffer.byteLength !== 24 * 65536) fail('memory starts at ' + x.memory.buffer.byteLength);

function call(text, fn, ...args) {
  const input = new TextEncoder().encode(text);
  const at = x.raster_alloc(input.length);
  new Uint8Array(x.memory.buffer, at, input.length).set(input);
  const status = fn(at, input.length, ...args);
  x.raster_free(at, input.length);
  const out = new Uint8Array(x.memory.buffer, x.raster_out_ptr(), x.raster_out_len()).slice();
  return { status, out, text: () => new TextDecoder().decode(out) };
}

const red = '<svg xmlns="http://www.w3.org/2000/svg" width="10" height="10"><rect width="10" height="10" fill="red"/></svg>';
let r = call(red, x.raster_svg_to_png, 2);
if (r.status !== 0) fail('red square: ' + r.text());
const view = new DataView(r.out.buffer);
if (view.getUint32(16) !== 20 || view.getUint32(20) !== 20) fail('size ' + view.getUint32(16) + 'x' + view.getUint32(20));
if (r.out[24] !== 8 || r.out[25] !== 6) fail('not 8-bit RGBA');
r = call(red, x.raster_svg_to_png, 0);
if (r.status !== 1 || r.text() !== 'invalid scale 0') fail('scale 0 gave ' + r.text());
r = call(red + '\0', x.raster_svg_to_png, 1);
if (r.status !== 1 || !r.text().startsWith('invalid SVG: ')) fail('NUL gave ' + r.text());
// The font database survives a failure.
r = call('<svg xmlns="http://www.w3.org/2000/svg" width="40" height="20"><text y="15">Ok</text></svg>', x.raster_svg_to_png, 1);
if (r.status !== 0) fail('text after a failure: ' + r.text());

r = call('Two pages\0' + red + '\0' + red, x.raster_svgs_to_pdf, 612, 792, 28);
if (r.status !== 0) fail('pdf: ' + r.text());
else {
  const dir = mkdtempSync(join(tmpdir(), 'raster-'));
  const file = join(dir, 'two.pdf');
  writeFileSync(file, r.out);
  try {
    execFileSync('qpdf', ['--check', file], { stdio: 'pipe' });
    const info = execFileSync('pdfinfo', [file]).toString();
    if (!/^Pages:\s+2$/m.test(info)) fail('pdfinfo pages: ' + info);
    if (!/^Producer:\s+Velmora$/m.test(info)) fail('pdfinfo producer: ' + info);
  } catch (e) {
    if (e.code === 'ENOENT') console.log('qpdf or pdfinfo missing: PDF not checked');
    else fail('PDF check: ' + (e.stdout || '') + (e.stderr || '') + e.message);
  }
  rmSync(dir, { recursive: true });
}
r = call('t\0' + red, x.raster_svgs_to_pdf, 612, 792, 306);
if (r.status !== 1 || r.text() !== 'invalid page size 612 × 792 pt') fail('page size gave ' + r.text());
if (!process.exitCode) console.log('raster.wasm: no imports, conversions as expected');
