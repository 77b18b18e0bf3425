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
  { id: "vbic", name: "VBIC 1.2", role: "Bipolar transistor, levels 4 and 9", developers: "The VBIC authors; ngspice contributors", copyright: "Copyright © the VBIC authors and the ngspice contributors.", license: "BSD (ngspice)", url: "https://ngspice.sourceforge.io/", notice: "berkeley-spice3" },
  { id: "ekv", name: "EPFL-EKV 2.6", role: "MOSFET, levels 12, 44 and 55", developers: "EPFL Electronics Laboratory", copyright: "Copyright © École Polytechnique Fédérale de Lausanne (EPFL).", license: "ECL-2.0", url: "https://ekv.epfl.ch/", notice: "ekv" },
  { id: "txl-cpl", name: "TXL and CPL transmission lines", role: "Lossy and coupled transmission lines", developers: "ngspice contributors", copyright: "Copyright © the ngspice contributors.", license: "BSD (ngspice)", url: "https://ngspice.sourceforge.io/", notice: "berkeley-spice3" },
];

const WARRANTY = "THE SOFTWARE IS PROVIDED \"AS IS\", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR ITS USE.";

const bsim = (name: string) => `A summary of the terms; the full text comes with the model's release at bsim.berkeley.edu.

${name} is distributed under the terms of use of the BSIM Group of the University of California, Berkeley.

Permission to use, copy, modify and distribute the ${name} model equations in a circuit simulator is granted, provided that the copyright notice of the University and these terms are kept with every copy, and that the model is identified by its name and version wherever its results are reported.

${WARRANTY}`;

export const MODEL_NOTICES: Record<string, string> = {
  bsim3: bsim("BSIM3v3.3.0"),
  bsim4: bsim("BSIM4.6.1"),
  bsimsoi: bsim("BSIMSOI 3.2"),
  "berkeley-spice3": `Permission to use, copy, modify and distribute this software and its documentation for educational, research and non-profit purposes, without fee, and without a written agreement is hereby granted, provided that the copyright notice and this paragraph appear in all copies. Redistribution and use in source and binary forms, with or without modification, are permitted provided that the following conditions are met:

1. Redistributions of source code must retain the copyright notice, this list of conditions and the following disclaimer.
2. Redistributions in binary form must reproduce the copyright notice, this list of conditions and the following disclaimer in the documentation and/or other materials provided with the distribution.
3. Neither the name of the University nor the names of its contributors may be used to endorse or promote products derived from this software without specific prior written permission.

${WARRANTY}`,
  hisimhv: `A summary of the terms; the full text comes with the model's release.

The HiSIM_HV model is provided by Hiroshima University and STARC for use in circuit simulators. Its use, copying, modification and redistribution are permitted provided that the copyright notice is kept, that the model is identified as HiSIM_HV with its version, and that modified versions are marked as changed.

${WARRANTY}`,
  mextram: `A summary of the terms; the full text comes with the model's release at mextram.tudelft.nl.

The Mextram model is made available by its developers for use in circuit simulators. Its equations may be implemented, copied and distributed provided that the copyright notice is kept and the model is identified as Mextram with its version number; modified versions must not be presented as the original model.

${WARRANTY}`,
  ekv: `Licensed under the Educational Community License, Version 2.0 (the "License"); you may not use this model except in compliance with the License. You may obtain a copy of the License at https://opensource.org/licenses/ECL-2.0.

Unless required by applicable law or agreed to in writing, software distributed under the License is distributed on an "AS IS" BASIS, WITHOUT WARRANTIES OR CONDITIONS OF ANY KIND, either express or implied. See the License for the specific language governing permissions and limitations under the License.`,
};
