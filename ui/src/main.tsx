import "./theme/theme.css";
import "./app/app.css";
import { createRoot } from "react-dom/client";
import { Root, startInterface } from "./app/root";

startInterface();
createRoot(document.getElementById("root")!).render(<Root />);
