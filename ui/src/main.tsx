import { createRoot } from "react-dom/client";
import { Root, startInterface } from "./app/root";
import "./theme/theme.css";
import "./app/app.css";

startInterface();
createRoot(document.getElementById("root")!).render(<Root />);
