// The device models the simulator is built on, with the terms they come under.
export interface ModelCredit {
  id: string;
  name: string;
  role: string;
  developers: string;
  copyright: string;
  license: string;
  url: string;
  notice: string;
}

const BERKELEY = "The Regents of the University of California";

export const MODEL_CREDITS: ModelCredit[] = [
  { id: "bsim3", name: "BSIM3v3.3.0", role: "MOSFET, levels 7, 8 and 49", developers: "BSIM Group, UC Berkeley", copyright: `Copyright © 2005 ${BERKELEY}. All rights reserved.`, license: "BSIM terms of use", url: "https://bsim.berkeley.edu/models/bsim3/", notice: "bsim3" },
  { id: "bsim4", name: "BSIM4.6.1", role: "MOSFET, levels 14 and 54", developers: "BSIM Group, UC Berkeley", copyright: `Copyright © 2007 ${BERKELEY}. All rights reserved.`, license: "BSIM terms of use", url: "https://bsim.berkeley.edu/models/bsim4/", notice: "bsim4" },
  { id: "bsimsoi", name: "BSIMSOI 3.2", role: "SOI MOSFET, level 9", developers: "BSIM Group, UC Berkeley", copyright: `Copyright © 2003 ${BERKELEY}. All rights reserved.`, license: "BSIM terms of use", url: "https://bsim.berkeley.edu/models/bsimsoi/", notice: "bsimsoi" },
  { id: "bsim12", name: "BSIM1 and BSIM2", role: "MOSFET, levels 4 and 5", developers: "UC Berkeley", copyright: `Copyright © 1985–1993 ${BERKELEY}.`, license: "BSD (SPICE3)", url: "https://bsim.berkeley.edu/", notice: "berkeley-spice3" },
  { id: "spice3-mos", name: "SPICE3 MOS levels 2, 3 and 6", role: "MOSFET, levels 2, 3 and 6", developers: "UC Berkeley", copyright: `Copyright © 1985–1993 ${BERKELEY}.`, license: "BSD (SPICE3)", url: "https://ptolemy.berkeley.edu/projects/embedded/pubs/downloads/spice/", notice: "berkeley-spice3" },
  { id: "hisimhv", name: "HiSIM_HV 1.2.1", role: "High-voltage MOSFET, level 73", developers: "Hiroshima University and STARC", copyright: "Copyright © 2011 Hiroshima University and STARC.", license: "HiSIM_HV license", url: "https://www.hiroshima-u.ac.jp/", notice: "hisimhv" },
  { id: "mextram", name: "Mextram 504", role: "Bipolar transistor, levels 2 and 504", developers: "NXP Semiconductors and Delft University of Technology", copyright: "Copyright © NXP Semiconductors and Delft University of Technology.", license: "Mextram license", url: "https://www.mextram.tudelft.nl/", notice: "mextram" },
  { id: "vbic", name: "VBIC 1.2", role: "Bipolar transistor, levels 4 and 9", developers: "The VBIC model's authors", copyright: "Copyright © the VBIC model's authors.", license: "BSD (ngspice)", url: "https://ngspice.sourceforge.io/", notice: "berkeley-spice3" },
  { id: "ekv", name: "EPFL-EKV 2.6", role: "MOSFET, levels 12, 44 and 55", developers: "EPFL Electronics Laboratory", copyright: "Copyright © École Polytechnique Fédérale de Lausanne (EPFL).", license: "ECL-2.0", url: "https://ekv.epfl.ch/", notice: "ekv" },
  { id: "txl-cpl", name: "TXL and CPL transmission lines", role: "Lossy and coupled transmission lines", developers: "ngspice contributors", copyright: "Copyright © the ngspice contributors.", license: "BSD (ngspice)", url: "https://ngspice.sourceforge.io/", notice: "berkeley-spice3" },
];

// The notices say what is known for certain: who made each model, that our
// code is written from its published equations, and where its makers' own
// terms are published. They do not restate those terms, which only the
// makers' texts can give exactly.
const notice = (model: string, makers: string, home: string) => `${model} was developed by ${makers}.

Velmora's implementation is its own code, written from the model's published equations and documentation; it includes none of the makers' reference code. The makers' own terms of use for the model and its reference code are published with its release at ${home}. The model's name and version identify the model whose results Velmora computes.

Velmora's implementation is provided as is, without warranty of any kind.`;

export const MODEL_NOTICES: Record<string, string> = {
  bsim3: notice("BSIM3v3.3.0", "the BSIM Group of the University of California, Berkeley", "bsim.berkeley.edu"),
  bsim4: notice("BSIM4.6.1", "the BSIM Group of the University of California, Berkeley", "bsim.berkeley.edu"),
  bsimsoi: notice("BSIMSOI 3.2", "the BSIM Group of the University of California, Berkeley", "bsim.berkeley.edu"),
  "berkeley-spice3": `These models were first published with SPICE3 and its successors, by the University of California, Berkeley and the contributors of the open-source simulators built on it, under BSD-style licences.

Velmora's implementation is its own code, written from the models' published equations and documentation; it includes none of that reference code. The full licence texts come with those simulators' releases (for example ngspice.sourceforge.io).

Velmora's implementation is provided as is, without warranty of any kind.`,
  hisimhv: notice("HiSIM_HV 1.2.1", "Hiroshima University and STARC", "www.hiroshima-u.ac.jp"),
  mextram: notice("Mextram 504", "NXP Semiconductors and Delft University of Technology", "www.mextram.tudelft.nl"),
  ekv: `EPFL-EKV 2.6 was developed by the Electronics Laboratory of the École Polytechnique Fédérale de Lausanne (EPFL), which publishes its reference code under the Educational Community License, Version 2.0 (https://opensource.org/licenses/ECL-2.0).

Velmora's implementation is its own code, written from the model's published equations and documentation; it includes none of the reference code.

Velmora's implementation is provided as is, without warranty of any kind.`,
};
