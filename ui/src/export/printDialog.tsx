// The print dialog: options, a preview of every page, and print or PDF.
import { useEffect, useState } from "react";
import { Dialog, showModal } from "../dialogs/modal";
import type { EditorDocument } from "../documents/document";
import { updateSettings } from "../settings/settings";
import { exportPdf, pdfPageSize, printDefaults, printLayer, printPages, type PrintOptions, type PrintPage } from "./print";

function PrintDialog({ doc, close }: { doc: EditorDocument; close: () => void }) {
  const [o, setO] = useState<PrintOptions>(printDefaults);
  const [pages, setPages] = useState<PrintPage[] | null>(null);
  const [urls, setUrls] = useState<string[]>([]);
  useEffect(() => {
    let live = true;
    setPages(null);
    void printPages(doc, o).then((p) => {
      if (live) setPages(p);
    });
    return () => {
      live = false;
    };
  }, [doc, o]);
  useEffect(() => {
    const list = (pages ?? []).map((p) => URL.createObjectURL(new Blob([p.svg], { type: "image/svg+xml" })));
    setUrls(list);
    return () => list.forEach((u) => URL.revokeObjectURL(u));
  }, [pages]);
  const set = (patch: Partial<PrintOptions>) => setO((prev) => ({ ...prev, ...patch }));
  const [pw, ph] = pages?.length ? pdfPageSize(pages, o) : [612, 792];
  const count = pages ? `${pages.length} ${pages.length === 1 ? "page" : "pages"}` : "Rendering…";
  const none = !pages?.length;
  return (
    <Dialog
      title={`Print – ${doc.title}`}
      width={880}
      onClose={close}
      footer={
        <>
          <span className="print-count">{count}</span>
          <button type="button" onClick={close}>Close</button>
          <button type="button" disabled={none} onClick={() => void exportPdf(doc, o).then((p) => p && close())}>Export PDF…</button>
          <button type="button" className="primary" disabled={none} onClick={() => { void printLayer(pages!, o); close(); }}>Print…</button>
        </>
      }
    >
      <div className="print-options" style={{ display: "flex", gap: 16, flexWrap: "wrap", marginBottom: 12 }}>
        <label>
          Orientation{" "}
          <select value={o.orientation} onChange={(e) => set({ orientation: e.target.value as PrintOptions["orientation"] })}>
            <option value="auto">Automatic</option>
            <option value="landscape">Landscape</option>
            <option value="portrait">Portrait</option>
          </select>
        </label>
        <label>
          Paper{" "}
          <select value={o.paper} onChange={(e) => set({ paper: e.target.value as PrintOptions["paper"] })}>
            <option value="letter">Letter</option>
            <option value="a4">A4</option>
          </select>
        </label>
        <label>
          <input
            type="checkbox"
            checked={o.monochrome}
            onChange={(e) => {
              set({ monochrome: e.target.checked });
              updateSettings({ printMonochrome: e.target.checked });
            }}
          />{" "}
          Black and white
        </label>
        <label>
          <input type="checkbox" checked={o.titleBlock} onChange={(e) => set({ titleBlock: e.target.checked })} /> Title block (file, date)
        </label>
      </div>
      <div className="print-preview" style={{ display: "flex", flexWrap: "wrap", gap: 12, maxHeight: 460, overflow: "auto" }}>
        {urls.map((u, i) => (
          <div key={u} className="print-sheet" style={{ width: 200, aspectRatio: `${pw} / ${ph}`, background: "#fff", boxShadow: "0 1px 4px rgba(0,0,0,.3)", display: "flex", alignItems: "center", justifyContent: "center" }}>
            <img src={u} alt={`Page ${i + 1}`} style={{ maxWidth: "92%", maxHeight: "92%" }} />
          </div>
        ))}
      </div>
    </Dialog>
  );
}

export function openPrintDialog(doc: EditorDocument): Promise<void> {
  return showModal<void>((close) => <PrintDialog doc={doc} close={() => close()} />);
}
